// The credential seam on a real Secret Service: a private session bus and a keyring daemon of the
// test's own, in a temporary home, ended by pid afterwards. Skipped when they cannot be started.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <libsecret/secret.h>

#include <common/clock.hpp>

#include "auth_storage.hpp"
#include "platform/credentials.hpp"

extern char** environ;

namespace {

namespace lib = lumenook_desktop_lib;

// Starts `argv` with `env` and, when asked, a pipe on its standard input and one on its standard
// output. Returns the pid, or -1.
pid_t spawn_process(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* stdin_fd,
                    int* stdout_fd) {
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

void end_process(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

// One private bus and keyring daemon for the whole suite (the process keeps one connection to a
// session bus, so they must outlive every test that uses them).
class SecretServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string dbus = "/usr/bin/dbus-daemon";
        const std::string keyring = "/usr/bin/gnome-keyring-daemon";
        if (access(dbus.c_str(), X_OK) != 0 || access(keyring.c_str(), X_OK) != 0) {
            skip_reason = "no session bus or keyring daemon installed (dbus-daemon, gnome-keyring)";
            return;
        }
        char tmpl[] = "/tmp/lumenook-keyring-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) {
            skip_reason = "no temporary folder";
            return;
        }
        home = tmpl;
        std::filesystem::create_directories(home / "data");

        // A bus without service activation: only the daemon started below may own the Secret Service
        // name, and nothing is started behind the test's back.
        const auto config = home / "bus.conf";
        {
            std::ofstream conf(config);
            conf << "<busconfig><type>session</type><listen>unix:path=" << (home / "bus").string()
                 << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        }
        int out = -1;
        bus_pid = spawn_process({dbus, "--config-file=" + config.string(), "--nofork", "--print-address=1"},
                                {"PATH=/usr/bin:/bin"}, nullptr, &out);
        std::string address;
        char c;
        while (bus_pid > 0 && read(out, &c, 1) == 1 && c != '\n') address += c;
        if (out >= 0) close(out);
        if (address.empty()) {
            skip_reason = "a private session bus could not be started";
            return;
        }

        const std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + address, "HOME=" + home.string(),
                                              "XDG_DATA_HOME=" + (home / "data").string(),
                                              "XDG_RUNTIME_DIR=" + home.string(), "PATH=/usr/bin:/bin"};
        int in = -1;
        keyring_pid = spawn_process({keyring, "--unlock", "--components=secrets", "--foreground"}, env, &in, nullptr);
        if (in >= 0) {
            // The password of the login keyring the daemon creates, so that nothing needs a prompt.
            const std::string password = "keyring-test-password";
            (void)!write(in, password.data(), password.size());
            close(in);
        }
        if (keyring_pid <= 0) {
            skip_reason = "the keyring daemon could not be started";
            return;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

        // The daemon takes its bus name shortly after it starts; until then lookups fail.
        auto probe = lib::platform::make_secret_service_credentials("com.lumenook.desktop.test");
        lumenook::common::RealClock clock;
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (probe->read("probe")) return;
            clock.sleep_for(std::chrono::milliseconds(100));
        }
        skip_reason = "the Secret Service did not come up on the private bus";
    }

    static void TearDownTestSuite() {
        secret_service_disconnect();
        end_process(keyring_pid);
        end_process(bus_pid);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (!home.empty()) std::filesystem::remove_all(home);
    }

    void SetUp() override {
        if (!skip_reason.empty()) GTEST_SKIP() << skip_reason;
        backend = lib::platform::make_secret_service_credentials("com.lumenook.desktop.test");
    }

    static inline std::string skip_reason;
    static inline std::filesystem::path home;
    static inline pid_t bus_pid = -1;
    static inline pid_t keyring_pid = -1;
    std::shared_ptr<lib::platform::CredentialBackend> backend;
};

std::vector<std::string> labels_of(const std::string& service, const std::string& account) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    std::vector<std::string> labels;
    for (GList* l = items; l != nullptr; l = l->next) {
        gchar* label = secret_item_get_label(SECRET_ITEM(l->data));
        labels.emplace_back(label);
        g_free(label);
    }
    g_list_free_full(items, g_object_unref);
    if (error != nullptr) g_error_free(error);
    return labels;
}

TEST_F(SecretServiceTest, EntriesRoundTripWithTheirLabel) {
    EXPECT_EQ(backend->read("desktop_auth").value(), std::nullopt);
    const std::string secret = std::string("envelope\0with bytes \xff", 21);
    ASSERT_TRUE(backend->write("desktop_auth", secret));
    EXPECT_EQ(backend->read("desktop_auth").value(), secret);
    ASSERT_TRUE(backend->write("desktop_auth", "replaced"));
    EXPECT_EQ(backend->read("desktop_auth").value(), "replaced");
    EXPECT_EQ(labels_of("com.lumenook.desktop.test", "desktop_auth"),
              std::vector<std::string>{"desktop_auth.com.lumenook.desktop.test"});
    EXPECT_EQ(backend->read("desktop_refresh_token").value(), std::nullopt);

    ASSERT_TRUE(backend->remove("desktop_auth"));
    EXPECT_EQ(backend->read("desktop_auth").value(), std::nullopt);
    EXPECT_TRUE(backend->remove("desktop_auth"));  // nothing there is no error
}

TEST_F(SecretServiceTest, TheSignInRecordIsProvenByReadingItBack) {
    lib::auth_storage::AuthCredentialStorage storage(backend);
    const lib::auth_storage::StoredCredentials record{"access", "refresh", "u", "b", "s", "Name", "e@x.test", 1};
    ASSERT_TRUE(lib::auth_storage::save_credentials(storage, record));
    EXPECT_EQ(lib::auth_storage::read_auth_envelope(*backend).value(), record);
    ASSERT_TRUE(lib::auth_storage::clear_credentials(storage));
    EXPECT_EQ(lib::auth_storage::read_auth_envelope(*backend).value(), std::nullopt);
}

}  // namespace
