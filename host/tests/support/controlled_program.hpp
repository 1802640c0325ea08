#pragma once
// The host program (or another of the build's) started as a test's child with pipes on its standard
// input and output, driven through the headless control channel: one JSON line in, one answer line out
// (log lines, which start with a digit, are skipped). Ended by pid (SIGKILL) if a test leaves it running.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/env.hpp"

namespace lumenook_desktop_lib::test_support {

class ControlledProgram {
public:
    // `env_changes` over this process's environment (DISPLAY and WAYLAND_DISPLAY always removed, so
    // the host runs headless); an empty value removes the variable.
    ControlledProgram(const std::filesystem::path& exe, const std::map<std::string, std::string>& env_changes,
                      std::vector<std::string> args, const std::filesystem::path& cwd) {
        std::map<std::string, std::optional<std::string>> changes;
        for (const auto& [k, v] : env_changes) changes[k] = v.empty() ? std::nullopt : std::optional<std::string>(v);
        changes["DISPLAY"] = std::nullopt;
        changes["WAYLAND_DISPLAY"] = std::nullopt;
        auto env_strings = environment_with(changes);
        std::vector<char*> envp;
        for (auto& s : env_strings) envp.push_back(s.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), exe.string());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~ControlledProgram() {
        if (stdin_ >= 0) ::close(stdin_);
        if (stdout_ >= 0) ::close(stdout_);
        kill_now();
    }
    ControlledProgram(const ControlledProgram&) = delete;
    ControlledProgram& operator=(const ControlledProgram&) = delete;

    bool started() const { return pid_ > 0; }

    // One command through the control channel; its answer line (as text when it is not a JSON reply:
    // standard output carries replies only, so any other line fails the caller's check), or null after
    // `limit` without one.
    nlohmann::ordered_json call(const std::string& command, nlohmann::ordered_json args = nlohmann::ordered_json::object(),
                                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const std::string line =
            nlohmann::ordered_json{{"window", "main"}, {"command", command}, {"args", args}}.dump() + "\n";
        if (::write(stdin_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return nullptr;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string answer = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                auto parsed = nlohmann::ordered_json::parse(answer, nullptr, false);
                return parsed.is_discarded() ? nlohmann::ordered_json(answer) : parsed;
            }
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            const auto n = ::read(stdout_, chunk, sizeof chunk);
            if (n <= 0) return nullptr;
            buffer_.append(chunk, std::size_t(n));
        }
        return nullptr;
    }
    // The rest of the first output line starting with `prefix` (a program's "listening <address>"),
    // or empty after `limit` without one.
    std::string first_line_after(const std::string& prefix, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                if (line.starts_with(prefix)) return line.substr(prefix.size());
                continue;
            }
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            const auto n = ::read(stdout_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buffer_.append(chunk, std::size_t(n));
        }
        return {};
    }
    // Reads what the program has written so far without waiting, so that a program whose output pipe
    // is full never blocks; the lines stay for `call` and `unread_output`.
    void drain_output() {
        for (;;) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;
            char chunk[4096];
            const auto n = ::read(stdout_, chunk, sizeof chunk);
            if (n <= 0) break;
            buffer_.append(chunk, std::size_t(n));
        }
    }
    // What the program wrote that no call has taken yet.
    std::string unread_output() {
        if (stdout_ >= 0) drain_output();
        return buffer_;
    }
    // SIGTERM, and the exit code once it ended (-1 as for wait_exit).
    int terminate_and_wait() {
        if (pid_ <= 0 || exited_) return -1;
        ::kill(pid_, SIGTERM);
        return wait_exit();
    }
    int exit_and_wait() {
        const std::string line = "{\"exit\":0}\n";
        (void)!::write(stdin_, line.data(), line.size());
        return wait_exit();
    }
    // The exit code, or -1 when the program has not ended within 30 s (or died by a signal).
    int wait_exit() {
        for (int i = 0; i < 3000; ++i) {
            if (stdout_ >= 0) drain_output();
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // SIGKILL, and the child reaped.
    void kill_now() {
        if (pid_ <= 0 || exited_) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        exited_ = true;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

}  // namespace lumenook_desktop_lib::test_support
