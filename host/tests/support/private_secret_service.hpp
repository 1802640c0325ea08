#pragma once
// A real Secret Service for credential tests: a private session bus and a keyring daemon of the test's
// own, in a temporary home, ended by pid when the test process ends. Suites that use it call `start()`
// in their SetUpTestSuite; the first call starts the daemons and later ones find them running (the
// process keeps one connection to a session bus, so they must outlive every test that uses them and
// cannot be started twice). When they cannot be started, `skip_reason()` says why and the tests skip.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <libsecret/secret.h>

#include <common/clock.hpp>

#include "platform/credentials.hpp"

namespace lumenook_desktop_lib::test_support {

class PrivateSecretService {
public:
    // The service name every test entry is stored under.
    static constexpr const char* kService = "com.lumenook.desktop.test";

    static void start() {
        if (started_) return;
        started_ = true;
        std::atexit(stop);
        const std::string dbus = "/usr/bin/dbus-daemon";
        const std::string keyring = "/usr/bin/gnome-keyring-daemon";
        if (access(dbus.c_str(), X_OK) != 0 || access(keyring.c_str(), X_OK) != 0) {
            skip_reason_ = "no session bus or keyring daemon installed (dbus-daemon, gnome-keyring)";
            return;
        }
        std::error_code ec;
        std::string tmpl = (std::filesystem::temp_directory_path(ec) / "lumenook-keyring-XXXXXX").string();
        if (ec || mkdtemp(tmpl.data()) == nullptr) {
            skip_reason_ = "no temporary folder";
            return;
        }
        home_ = tmpl;
        std::filesystem::create_directories(home_ / "data");

        // A bus without service activation: only the daemon started below may own the Secret Service
        // name, and nothing is started behind the test's back.
        const auto config = home_ / "bus.conf";
        {
            std::ofstream conf(config);
            conf << "<busconfig><type>session</type><listen>unix:path=" << (home_ / "bus").string()
                 << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        }
        int out = -1;
        bus_pid_ = spawn_process({dbus, "--config-file=" + config.string(), "--nofork", "--print-address=1"},
                                 {"PATH=/usr/bin:/bin"}, nullptr, &out);
        std::string address;
        char c;
        while (bus_pid_ > 0 && read(out, &c, 1) == 1 && c != '\n') address += c;
        if (out >= 0) close(out);
        if (address.empty()) {
            skip_reason_ = "a private session bus could not be started";
            return;
        }

        const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + address, "HOME=" + home_.string(),
                                              "XDG_DATA_HOME=" + (home_ / "data").string(),
                                              "XDG_RUNTIME_DIR=" + home_.string(), "PATH=/usr/bin:/bin"};
        int in = -1;
        keyring_pid_ = spawn_process({keyring, "--unlock", "--components=secrets", "--foreground"}, env, &in, nullptr);
        if (in >= 0) {
            // The password of the login keyring the daemon creates, so that nothing needs a prompt.
            const std::string password = "keyring-test-password";
            (void)!write(in, password.data(), password.size());
            close(in);
        }
        if (keyring_pid_ <= 0) {
            skip_reason_ = "the keyring daemon could not be started";
            return;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        // The daemon takes its bus name shortly after it starts; until then lookups fail.
        auto probe = platform::make_secret_service_credentials(kService);
        lumenook::common::RealClock clock;
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (probe->read("probe")) return;
            clock.sleep_for(std::chrono::milliseconds(100));
        }
        skip_reason_ = "the Secret Service did not come up on the private bus";
    }

    // Empty while the service is up.
    static const std::string& skip_reason() { return skip_reason_; }

private:
    static void stop() {
        secret_service_disconnect();
        end_process(keyring_pid_);
        end_process(bus_pid_);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::error_code ignored;
        if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
        home_.clear();
    }

    // Starts `argv` with `env` and, when asked, a pipe on its standard input and one on its standard
    // output. Returns the pid, or -1.
    static pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                               int* stdin_fd, int* stdout_fd) {
        int in[2] = {-1, -1};
        int out[2] = {-1, -1};
        if ((stdin_fd != nullptr && pipe(in) != 0) || (stdout_fd != nullptr && pipe(out) != 0)) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdin_fd != nullptr) {
            posix_spawn_file_actions_adddup2(&actions, in[0], 0);
            posix_spawn_file_actions_addclose(&actions, in[1]);
        }
        if (stdout_fd != nullptr) {
            posix_spawn_file_actions_adddup2(&actions, out[1], 1);
            posix_spawn_file_actions_addclose(&actions, out[0]);
        }
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (stdin_fd != nullptr) {
            close(in[0]);
            *stdin_fd = in[1];
        }
        if (stdout_fd != nullptr) {
            close(out[1]);
            *stdout_fd = out[0];
        }
        return rc == 0 ? pid : -1;
    }

    static void end_process(pid_t& pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    static inline bool started_ = false;
    static inline std::string skip_reason_;
    static inline std::filesystem::path home_;
    static inline pid_t bus_pid_ = -1;
    static inline pid_t keyring_pid_ = -1;
};

}  // namespace lumenook_desktop_lib::test_support
