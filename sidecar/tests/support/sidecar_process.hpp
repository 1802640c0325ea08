#pragma once
// Starts the real lumenook-sidecar (the build's own program) with a given environment, its
// error stream in a file, and ends it by pid.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <common/clock.hpp>
#include <testing/temp_folder.hpp>

namespace lumenook_desktop::test_support {

// The build's programs sit in <build>/bin; `program` names another sidecar program built there.
inline std::filesystem::path sidecar_executable(const std::string& program = "lumenook-sidecar") {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / program;
}

// Which program to start and where: empty members keep the defaults (lumenook-sidecar, this process's
// working folder).
struct SidecarLaunch {
    std::string program{};
    std::filesystem::path working_folder{};
};

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A fresh, empty scratch folder of this test for one test of the program, removed with everything in
// it when the returned object goes.
inline lumenook::testing::TempFolder scratch_folder(const std::string& name) {
    return lumenook::testing::TempFolder("lumenook_sidecar_it_" + name);
}

class SidecarProcess {
public:
    SidecarProcess(const std::map<std::string, std::string>& env, std::filesystem::path stderr_file,
                   const SidecarLaunch& launch = {})
        : stderr_file_(std::move(stderr_file)) {
        std::vector<std::string> entries;
        for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
        // A sanitizer build's options reach the program too, so a report of the sidecar's own threads
        // lands where the test run asked for reports instead of only in its error file.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char* value = std::getenv(name); value && !env.contains(name))
                entries.push_back(std::string(name) + "=" + value);
        std::vector<char*> envp;
        for (auto& e : entries) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string exe =
            (launch.program.empty() ? sidecar_executable() : sidecar_executable(launch.program)).string();
        std::vector<char*> argv{const_cast<char*>(exe.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!launch.working_folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, launch.working_folder.c_str());
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SidecarProcess() {
        if (pid_ > 0 && !exit_status_) {
            ::kill(pid_, SIGKILL);
            wait_exit();
        }
    }

    pid_t pid() const { return pid_; }
    std::string error_stream() const { return read_text(stderr_file_); }

    // Waits (bounded) for the process to end and returns its exit status.
    std::optional<int> wait_exit() {
        if (exit_status_) return exit_status_;
        int status = 0;
        if (::waitpid(pid_, &status, 0) == pid_) exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return exit_status_;
    }
    // The exit status once the process has ended within `bound`; empty while it still runs.
    std::optional<int> wait_exit_within(std::chrono::milliseconds bound) {
        lumenook::common::RealClock clock;
        for (auto waited = std::chrono::milliseconds(0); !exit_status_ && waited <= bound; waited += std::chrono::milliseconds(5)) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else
                clock.sleep_for(std::chrono::milliseconds(5));
        }
        return exit_status_;
    }
    std::optional<int> terminate() {
        ::kill(pid_, SIGTERM);
        return wait_exit();
    }

    // Polls the error stream until "Sidecar listening on 127.0.0.1:<port>" shows; the port, or empty.
    std::optional<int> wait_listening() {
        lumenook::common::RealClock clock;
        static const std::regex listening(R"(Sidecar listening on 127\.0\.0\.1:(\d+))");
        for (int i = 0; i < 1000; ++i) {
            std::smatch m;
            const auto text = error_stream();
            if (std::regex_search(text, m, listening)) return std::stoi(m[1]);
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                return std::nullopt;
            }
            clock.sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }

private:
    std::filesystem::path stderr_file_;
    pid_t pid_ = -1;
    std::optional<int> exit_status_;
};

}  // namespace lumenook_desktop::test_support
