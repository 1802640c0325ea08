// lumenook-sidecar.exe started the way the host starts it on Windows, from a folder of its own (as
// installed, so it logs where the shipped program does), in a process group of its own (so that Ctrl+Break
// reaches it alone). Under Wine UI Automation is not there: the program must still serve.
#include <httplib.h>

// After httplib, which brings the socket headers that must precede <windows.h>.
#include <windows.h>

#include <gtest/gtest.h>
#include <testing/temp_folder.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kToken = "program-test-token";

using lumenook::testing::TempFolder;

std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// This process's environment without the variables that configure the sidecar, with `set` added.
std::wstring child_environment(const std::vector<std::pair<std::string, std::wstring>>& set) {
    static const std::vector<std::wstring> dropped{L"SIDECAR_", L"LOCALAPPDATA=", L"LUMENOOK_"};
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        bool drop = false;
        for (const auto& prefix : dropped) drop = drop || _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
        if (!drop) block += text + L'\0';
    }
    FreeEnvironmentStringsW(strings);
    for (const auto& [name, value] : set) block += wide(name) + L"=" + value + L'\0';
    block += L'\0';
    return block;
}

// The sidecar as a child process, its error stream (where the log lines go) read as it comes.
class Sidecar {
public:
    Sidecar(const fs::path& program, const std::wstring& environment) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) return;
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = write_end;
        startup.hStdError = write_end;
        std::wstring command = L"\"" + program.wstring() + L"\"";
        std::wstring env = environment;
        started_ = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                  CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, env.data(),
                                  program.parent_path().c_str(), &startup, &info_);
        CloseHandle(write_end);
        reader_ = std::thread([this, read_end] {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                std::lock_guard lock(mu_);
                output_.append(buffer, got);
            }
            CloseHandle(read_end);
        });
    }
    ~Sidecar() {
        if (started_) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
            WaitForSingleObject(info_.hProcess, INFINITE);
            CloseHandle(info_.hThread);
            CloseHandle(info_.hProcess);
        }
        if (reader_.joinable()) reader_.join();
    }

    bool started() const { return started_; }
    DWORD pid() const { return info_.dwProcessId; }

    std::string output() const {
        std::lock_guard lock(mu_);
        return output_;
    }

    // The first match of `pattern` in the output within `limit`, or an empty match.
    std::smatch wait_for(const std::regex& pattern, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            waited_ = output();
            std::smatch match;
            if (std::regex_search(waited_, match, pattern)) return match;
            if (std::chrono::steady_clock::now() >= deadline || exited(0ms)) return {};
            std::this_thread::sleep_for(50ms);
        }
    }

    bool exited(std::chrono::milliseconds limit) const {
        return WaitForSingleObject(info_.hProcess, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
    }

    // Once the process has ended, its output is read to the end before the code is answered.
    std::optional<DWORD> exit_code(std::chrono::milliseconds limit) {
        if (!exited(limit)) return std::nullopt;
        if (reader_.joinable()) reader_.join();
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION info_{};
    bool started_ = false;
    mutable std::mutex mu_;
    std::string output_;
    std::string waited_;
    std::thread reader_;
};

// The program under test, copied into `folder` as an installation would hold it.
fs::path installed_program(const fs::path& folder) {
    wchar_t built[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"LUMENOOK_SIDECAR_EXE", built, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    const auto program = folder / "lumenook-sidecar.exe";
    if (!CopyFileW(built, program.c_str(), FALSE)) return {};
    return program;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Reply {
    int status = 0;
    std::string body;
};

Reply request(int port, const std::string& method, const std::string& path, bool with_token,
              const std::string& body = {}) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(60, 0);
    httplib::Headers headers;
    if (with_token) headers.emplace("Authorization", std::string("Bearer ") + kToken);
    const auto result = method == "GET" ? client.Get(path.c_str(), headers)
                                        : client.Post(path.c_str(), headers, body, "application/json");
    if (!result) return {};
    return {result->status, result->body};
}

BOOL WINAPI ignore_control_event(DWORD) { return TRUE; }

TEST(SidecarProgram, ServesWithoutUiAutomationLogsInTheUsersFolderAndStopsInOrderOnCtrlBreak) {
    // Console control events travel through a console the two processes share: a test run without one
    // (under CTest) makes its own, which the child inherits.
    AllocConsole();
    const TempFolder folder("lumenook-program");
    fs::create_directories(folder.path() / "install");
    const auto program_path = installed_program(folder.path() / "install");
    ASSERT_FALSE(program_path.empty()) << "LUMENOOK_SIDECAR_EXE names no program to copy";
    const auto app_data = folder.path() / "AppData" / "Local";
    Sidecar sidecar(program_path, child_environment({{"SIDECAR_TOKEN", wide(kToken)},
                                                     {"SIDECAR_PORT", L"0"},
                                                     {"SIDECAR_FILE_LOGS", L"1"},
                                                     {"SIDECAR_LOG_LEVEL", L"INFO"},
                                                     {"LOCALAPPDATA", app_data.wstring()}}));
    ASSERT_TRUE(sidecar.started());

    const auto listening = sidecar.wait_for(std::regex(R"(Sidecar listening on 127\.0\.0\.1:(\d+))"), 60s);
    ASSERT_FALSE(listening.empty()) << sidecar.output();
    const int port = std::stoi(listening[1].str());
    const auto started =
        sidecar.wait_for(std::regex("Lumenook sidecar starting \xE2\x80\x94 version=0\\.1\\.0 protocol=1 uia=False "
                                    "adapters=\\['drake_desktop', 'drake_documents'\\] commit=unknown "),
                         60s);
    ASSERT_FALSE(started.empty()) << sidecar.output();
    // The probe's reason is logged, and the program goes on serving.
    EXPECT_NE(sidecar.output().find("UIA unavailable: "), std::string::npos) << sidecar.output();

    const auto health = request(port, "GET", "/health", true);
    EXPECT_EQ(health.status, 200);
    EXPECT_NE(health.body.find("\"uia_available\":false"), std::string::npos) << health.body;
    EXPECT_EQ(request(port, "GET", "/health", false).status, 401);
    const auto preflight = request(port, "POST", "/preflight", true, R"({"platform":"drake_desktop"})");
    EXPECT_EQ(preflight.status, 200);
    EXPECT_NE(preflight.body.find("Windows UIA is not available on this device"), std::string::npos) << preflight.body;
    EXPECT_NE(preflight.body.find("\"ready\":false"), std::string::npos) << preflight.body;

    const auto log_file = app_data / "Lumenook Desktop" / "logs" / "lumenook-sidecar-local.log";
    EXPECT_NE(read_file(log_file).find("Lumenook sidecar starting"), std::string::npos) << log_file.string();
    EXPECT_NE(sidecar.output().find("Sidecar logging to " + log_file.string()), std::string::npos) << sidecar.output();

    // Ctrl+Break to the console's processes; this one lets it pass.
    SetConsoleCtrlHandler(ignore_control_event, TRUE);
    const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, sidecar.pid()) ||
                      GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
    // Wine without a terminal gives its programs no console to carry the event (the call answers
    // ERROR_INVALID_ACCESS); everything before this point has been checked there, the stop needs Windows.
    if (!sent) GTEST_SKIP() << "no console to carry Ctrl+Break here (error " << GetLastError() << ")";
    EXPECT_EQ(sidecar.exit_code(30s), std::optional<DWORD>(0)) << sidecar.output();
    EXPECT_NE(sidecar.output().find("Lumenook sidecar shutting down"), std::string::npos) << sidecar.output();
    EXPECT_NE(read_file(log_file).find("Lumenook sidecar shutting down"), std::string::npos);
}

// The refusals happen before logging is set up: a bare line and status 1, nothing served.
TEST(SidecarProgram, RefusesToStartOnABadBindOrNoToken) {
    struct Case {
        std::vector<std::pair<std::string, std::wstring>> env;
        std::string line;
    };
    const std::vector<Case> cases{
        {{{"SIDECAR_TOKEN", wide(kToken)}, {"SIDECAR_BIND", L"0.0.0.0"}},
         "Sidecar must bind to 127.0.0.1, got '0.0.0.0' \xE2\x80\x94 aborting"},
        {{{"SIDECAR_TOKEN", L""}}, "SIDECAR_TOKEN not set \xE2\x80\x94 aborting for security"},
    };
    const TempFolder folder("lumenook-program");
    fs::create_directories(folder.path() / "install");
    const auto program_path = installed_program(folder.path() / "install");
    ASSERT_FALSE(program_path.empty());
    for (const auto& c : cases) {
        Sidecar sidecar(program_path, child_environment(c.env));
        ASSERT_TRUE(sidecar.started());
        EXPECT_EQ(sidecar.exit_code(60s), std::optional<DWORD>(1)) << c.line;
        EXPECT_NE(sidecar.output().find(c.line), std::string::npos) << sidecar.output();
    }
}

}  // namespace
