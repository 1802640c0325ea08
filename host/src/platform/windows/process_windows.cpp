#include "platform/process.hpp"

// After the seam's header: the platform's macros take the seam's names from here on.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/windows/command_line.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/user.hpp"
#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {

namespace {

namespace fs = std::filesystem;
using windows::append_argument;
using windows::call_failed;
using windows::Handle;
using windows::last_call_failed;
using windows::narrow;
using windows::widen;

std::wstring folded(std::wstring_view text) {
    std::wstring out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    return out;
}

std::wstring command_line(const LaunchOptions& options) {
    std::wstring line;
    append_argument(line, options.program.wstring());
    for (const auto& argument : options.arguments) append_argument(line, widen(argument));
    return line;
}

// The host's environment with the launch's changes, as the block CreateProcessW takes: names compare
// without regard to case, as Windows does, and the block is sorted by them.
std::wstring environment_block(const LaunchOptions& options) {
    std::map<std::wstring, std::pair<std::wstring, std::wstring>> variables;  // folded name -> (name, value)
    if (wchar_t* strings = GetEnvironmentStringsW(); strings != nullptr) {
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring_view text(entry);
            // Names may start with "=" (the per-drive folders): the separator is the next one.
            const auto equals = text.find(L'=', 1);
            if (equals == std::wstring_view::npos) continue;
            const std::wstring name(text.substr(0, equals));
            variables[folded(name)] = {name, std::wstring(text.substr(equals + 1))};
        }
        FreeEnvironmentStringsW(strings);
    }
    for (const auto& name : options.remove_environment) variables.erase(folded(widen(name)));
    for (const auto& [name, value] : options.set_environment) {
        const auto wide_name = widen(name);
        variables[folded(wide_name)] = {wide_name, widen(value)};
    }
    std::wstring block;
    for (const auto& [key, entry] : variables) {
        block += entry.first;
        block += L'=';
        block += entry.second;
        block += L'\0';
    }
    if (variables.empty()) block += L'\0';
    block += L'\0';
    return block;
}

tl::expected<Handle, std::string> inheritable_copy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return tl::unexpected(last_call_failed("DuplicateHandle"));
    return Handle(copy);
}

tl::expected<Handle, std::string> open_inheritable(const fs::path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle file(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return tl::unexpected(last_call_failed("CreateFileW"));
    return file;
}

// The child's three standard streams, each an inheritable handle of the host's that the child gets
// and nothing else does.
struct StandardStreams {
    Handle input;
    Handle output;
    Handle error;
};

tl::expected<StandardStreams, std::string> standard_streams(const LaunchOptions& options) {
    StandardStreams streams;
    // Standard input is the host's own; a host without one gives the child the null device.
    if (HANDLE input = GetStdHandle(STD_INPUT_HANDLE); input != nullptr && input != INVALID_HANDLE_VALUE) {
        if (auto copy = inheritable_copy(input)) streams.input = std::move(*copy);
    }
    if (!streams.input) {
        auto null_input = open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
        if (!null_input) return tl::unexpected(null_input.error());
        streams.input = std::move(*null_input);
    }
    if (options.output_file) {
        if (auto file = open_inheritable(*options.output_file, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS)) {
            streams.output = std::move(*file);
            if (auto second = inheritable_copy(streams.output.get())) streams.error = std::move(*second);
        }
    }
    for (Handle* stream : {&streams.output, &streams.error}) {
        if (*stream) continue;
        auto discard = open_inheritable(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
        if (!discard) return tl::unexpected(discard.error());
        *stream = std::move(*discard);
    }
    return streams;
}

// The list of handles a child inherits, for STARTUPINFOEXW.
class HandleList {
public:
    static tl::expected<std::unique_ptr<HandleList>, std::string> make(std::vector<HANDLE> handles) {
        auto list = std::unique_ptr<HandleList>(new HandleList(std::move(handles)));
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        list->storage_.resize(size);
        auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list->storage_.data());
        if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
            return tl::unexpected(last_call_failed("InitializeProcThreadAttributeList"));
        list->initialised_ = true;
        if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, list->handles_.data(),
                                       list->handles_.size() * sizeof(HANDLE), nullptr, nullptr))
            return tl::unexpected(last_call_failed("UpdateProcThreadAttribute"));
        return list;
    }
    HandleList(const HandleList&) = delete;
    HandleList& operator=(const HandleList&) = delete;
    ~HandleList() {
        if (initialised_) DeleteProcThreadAttributeList(attributes());
    }
    LPPROC_THREAD_ATTRIBUTE_LIST attributes() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    bool initialised_ = false;
};

tl::expected<Handle, std::string> kill_on_close_job() {
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return tl::unexpected(last_call_failed("CreateJobObjectW"));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return tl::unexpected(last_call_failed("SetInformationJobObject"));
    return job;
}

bool job_is_empty(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    return QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr) &&
           accounting.ActiveProcesses == 0;
}

// When the process was created, in 100-nanosecond units since 1601 (PROCESS_QUERY_LIMITED_INFORMATION
// is access enough). A parent is created before its child: a process under a child's parent id but
// created after the child holds the reused id of an ended parent.
std::optional<std::uint64_t> creation_time(HANDLE process) {
    FILETIME created{}, ended{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user)) return std::nullopt;
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::optional<fs::path> image_path(HANDLE process) {
    std::wstring path(32768, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return std::nullopt;
    path.resize(size);
    return fs::path(path);
}

class WindowsChild final : public ChildProcess {
public:
    WindowsChild(Handle process, Handle thread, std::uint32_t pid, std::shared_ptr<Handle> job,
                 std::optional<std::string> unbound)
        : process_(std::move(process)), thread_(std::move(thread)), pid_(pid), job_(std::move(job)),
          unbound_(std::move(unbound)) {}

    std::uint32_t pid() const override { return pid_; }
    std::optional<std::string> unbound_reason() const override { return unbound_; }

    tl::expected<void, std::string> resume() override {
        if (!thread_) return {};
        if (ResumeThread(thread_.get()) == static_cast<DWORD>(-1)) return tl::unexpected(last_call_failed("ResumeThread"));
        thread_.reset();
        return {};
    }

    tl::expected<bool, std::string> has_exited() override {
        const DWORD r = WaitForSingleObject(process_.get(), 0);
        if (r == WAIT_OBJECT_0) return true;
        if (r == WAIT_TIMEOUT) return false;
        return tl::unexpected(last_call_failed("WaitForSingleObject"));
    }

    bool wait_for_exit(lumenook::common::Clock& clock, lumenook::common::Duration limit) override {
        return poll_for_exit(*this, clock, limit);
    }

    tl::expected<void, std::string> kill_tree() override {
        // The job holds the child and whatever it started (children join their parent's job).
        if (*job_ && !TerminateJobObject(job_->get(), 1)) {
            const DWORD code = GetLastError();
            if (!job_is_empty(job_->get())) return tl::unexpected(call_failed("TerminateJobObject", code));
        }
        if (!*job_ && !TerminateProcess(process_.get(), 1)) {
            const DWORD code = GetLastError();
            if (WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0)
                return tl::unexpected(call_failed("TerminateProcess", code));
        }
        return {};
    }
    // A child in no job is ended alone: what it started goes on.
    std::string_view tree_kill_call() const override { return *job_ ? "TerminateJobObject" : "TerminateProcess"; }

private:
    Handle process_;
    Handle thread_;  // until resumed
    std::uint32_t pid_;
    std::shared_ptr<Handle> job_;  // holds no job when the child could not be put in one
    std::optional<std::string> unbound_;
};

class WindowsProcessSystem final : public ProcessSystem {
public:
    std::optional<fs::path> current_executable() override {
        std::wstring path(MAX_PATH, L'\0');
        while (true) {
            const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (n == 0) return std::nullopt;
            if (n < path.size()) {
                path.resize(n);
                return fs::path(path);
            }
            if (path.size() >= 32768) return std::nullopt;
            path.resize(path.size() * 2);
        }
    }

    tl::expected<std::unique_ptr<ChildProcess>, std::string> launch_held(const LaunchOptions& options) override {
        auto streams = standard_streams(options);
        if (!streams) return tl::unexpected(streams.error());
        auto list = HandleList::make({streams->input.get(), streams->output.get(), streams->error.get()});
        if (!list) return tl::unexpected(list.error());
        // Without a job the child still runs, only no longer bound to the host's life: the caller is
        // told why and logs it.
        auto job = kill_on_close_job();
        std::optional<std::string> unbound;
        if (!job) unbound = job.error();

        STARTUPINFOEXW startup{};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = streams->input.get();
        startup.StartupInfo.hStdOutput = streams->output.get();
        startup.StartupInfo.hStdError = streams->error.get();
        startup.lpAttributeList = (*list)->attributes();
        std::wstring line = command_line(options);
        std::wstring environment = environment_block(options);
        const std::wstring folder = options.working_folder.empty() ? std::wstring() : options.working_folder.wstring();
        PROCESS_INFORMATION created{};
        // The program is named outright, never looked up on the search path from the command line. A
        // console program gets no console window of its own (its output goes to the redirected
        // streams): the preparer never sees one open beside Drake.
        if (!CreateProcessW(options.program.c_str(), line.data(), nullptr, nullptr, TRUE,
                            CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                                EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW,
                            environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo,
                            &created))
            return tl::unexpected(last_call_failed("CreateProcessW"));
        Handle process(created.hProcess);
        Handle thread(created.hThread);
        // Held, the child has run nothing yet: in the job before its first instruction, so that all it
        // starts is in the job too.
        auto shared_job = std::make_shared<Handle>();
        if (job && !AssignProcessToJobObject(job->get(), process.get())) {
            unbound = last_call_failed("AssignProcessToJobObject");
        } else if (job) {
            *shared_job = std::move(*job);
            keep_job(shared_job);
        }
        return std::unique_ptr<ChildProcess>(new WindowsChild(std::move(process), std::move(thread),
                                                              created.dwProcessId, std::move(shared_job),
                                                              std::move(unbound)));
    }

    std::vector<ProcessEntry> list_user_processes(std::string_view program_name) override {
        std::vector<ProcessEntry> out;
        const auto user = windows::current_user_sid();
        if (!user) return out;
        const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot) return out;
        const auto wanted = folded(widen(program_name));
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
            if (entry.th32ProcessID == GetCurrentProcessId() || folded(entry.szExeFile) != wanted) continue;
            const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
            if (!process) continue;
            const auto sid = windows::process_user_sid(entry.th32ProcessID);
            if (!sid || *sid != *user) continue;
            auto path = image_path(process.get());
            if (!path) continue;
            out.push_back(ProcessEntry{entry.th32ProcessID, std::move(*path), entry.th32ParentProcessID,
                                       creation_time(process.get())});
        }
        return out;
    }

    tl::expected<void, std::string> kill_tree(std::uint32_t pid) override {
        // A process of an earlier run is in no job of ours: its descendants are found by their parent
        // ids, each checked to have started after its parent (a reused id's process is no descendant).
        const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
        if (!snapshot) return tl::unexpected(last_call_failed("CreateToolhelp32Snapshot"));
        std::multimap<DWORD, DWORD> children;
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
            if (entry.th32ProcessID != entry.th32ParentProcessID)
                children.emplace(entry.th32ParentProcessID, entry.th32ProcessID);
        std::vector<std::pair<DWORD, std::uint64_t>> pending{{pid, 0}};
        std::vector<DWORD> tree;
        while (!pending.empty() && tree.size() < 4096) {
            const auto [current, parent_start] = pending.back();
            pending.pop_back();
            const auto started = start_time(current);
            if (!started || *started < parent_start) continue;
            tree.push_back(current);
            for (auto [it, end] = children.equal_range(current); it != end; ++it) pending.emplace_back(it->second, *started);
        }
        std::string failure;
        for (const DWORD member : tree) {
            const Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, member));
            if (!process) continue;  // ended meanwhile
            if (!TerminateProcess(process.get(), 1) && WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0 &&
                failure.empty())
                failure = last_call_failed("TerminateProcess");
        }
        if (!failure.empty()) return tl::unexpected(failure);
        return {};
    }

    PortListener port_listener(std::uint16_t port, std::uint32_t expected_pid) override {
        bool any = false;
        bool other = false;
        // An owner the system does not report (0) may be anyone: it counts as another process.
        const auto note = [&](DWORD owner) {
            any = true;
            if (owner == 0 || owner != expected_pid) other = true;
        };
        if (auto rows = table<MIB_TCPTABLE_OWNER_PID>(AF_INET)) {
            const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(rows->data());
            for (DWORD i = 0; i < t->dwNumEntries; ++i) {
                const auto& row = t->table[i];
                const auto address = ntohl(row.dwLocalAddr);
                if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
                if (address == INADDR_LOOPBACK || address == INADDR_ANY) note(row.dwOwningPid);
            }
        }
        if (auto rows = table<MIB_TCP6TABLE_OWNER_PID>(AF_INET6)) {
            const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(rows->data());
            for (DWORD i = 0; i < t->dwNumEntries; ++i) {
                const auto& row = t->table[i];
                if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
                // The wildcard of a dual-stack socket takes IPv4 connections too.
                const bool wildcard = std::all_of(std::begin(row.ucLocalAddr), std::end(row.ucLocalAddr),
                                                  [](UCHAR b) { return b == 0; });
                if (wildcard) note(row.dwOwningPid);
            }
        }
        if (!any) return PortListener::Nobody;
        return other ? PortListener::Other : PortListener::Expected;
    }

private:
    template <typename Table>
    static std::optional<std::vector<unsigned char>> table(ULONG family) {
        std::vector<unsigned char> buffer(sizeof(Table));
        for (int attempt = 0; attempt < 4; ++attempt) {
            DWORD size = static_cast<DWORD>(buffer.size());
            const DWORD r = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
            if (r == NO_ERROR) return buffer;
            if (r != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
            buffer.resize(size + 16 * sizeof(MIB_TCP6ROW_OWNER_PID));  // room for sockets opened meanwhile
        }
        return std::nullopt;
    }

    static std::optional<std::uint64_t> start_time(DWORD pid) {
        const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (!process) return std::nullopt;
        return creation_time(process.get());
    }

    // Each child's job stays open for as long as this system lives (the host's life), whatever
    // becomes of the child's handle: closing it would end the child. Jobs whose processes all ended
    // are let go on the next launch.
    void keep_job(std::shared_ptr<Handle> job) {
        std::lock_guard lock(mu_);
        std::erase_if(jobs_, [](const std::shared_ptr<Handle>& kept) { return job_is_empty(kept->get()); });
        jobs_.push_back(std::move(job));
    }

    std::mutex mu_;
    std::vector<std::shared_ptr<Handle>> jobs_;
};

}  // namespace

std::shared_ptr<ProcessSystem> make_windows_process_system() { return std::make_shared<WindowsProcessSystem>(); }

std::shared_ptr<ProcessSystem> make_process_system() { return make_windows_process_system(); }

tl::expected<void, std::string> listen_on_loopback_once(std::uint16_t port) {
    // Winsock counts its users: this probe is one for as long as it runs.
    WSADATA data{};
    if (const int started = WSAStartup(MAKEWORD(2, 2), &data); started != 0)
        return tl::unexpected(call_failed("WSAStartup", static_cast<std::uint32_t>(started)));
    std::string failure;
    const auto failed = [&](std::string_view call) {
        failure = call_failed(call, static_cast<std::uint32_t>(WSAGetLastError()));
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without it, binding 127.0.0.1 succeeds beside a socket another program bound to the wildcard.
    const BOOL exclusive = TRUE;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        failed("socket");
    } else if (setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                          sizeof exclusive) != 0) {
        failed("setsockopt");
    } else if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        failed("bind");
    } else if (::listen(s, 128) != 0) {
        failed("listen");
    }
    if (s != INVALID_SOCKET) closesocket(s);
    WSACleanup();
    if (!failure.empty()) return tl::unexpected(failure);
    return {};
}

}  // namespace lumenook_desktop_lib::platform
