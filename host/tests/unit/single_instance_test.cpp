// The single-instance pieces the desktop backends share: the hand-off message, the private socket
// folder, stale sockets, and the peer checks (another user is played by a fake peer: a socketpair
// checked against a user id that is not ours, or a folder given to another uid).
#include "platform/single_instance.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "support/files.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;
using test_support::TempFolder;

mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Sets an environment variable for the length of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HandOffMessage, ReadsWhatASecondStartWritesAndRefusesAnyOtherShape) {
    const HandOff sent{{"lumenook_desktop", "C:\\drop\\a.lumenook-receipt"}, "/home/preparer"};
    const auto read = read_hand_off(hand_off_text(sent));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->args, sent.args);
    EXPECT_EQ(read->cwd, sent.cwd);

    const std::pair<const char*, const char*> refused[] = {
        {R"({"args":["a"],"cwd":5})", "\"cwd\" is not a text"},
        {R"({"args":["a"]})", "\"cwd\" is not a text"},
        {R"({"args":"a","cwd":"/"})", "\"args\" is not a list"},
        {R"({"args":["a",1],"cwd":"/"})", "\"args\" holds a value that is not a text"},
        {R"(["a"])", "not a JSON object"},
    };
    for (const auto& [text, reason] : refused) {
        const auto r = read_hand_off(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error(), reason);
    }
    EXPECT_FALSE(read_hand_off("{\"args\":[], \"cwd\":\"/"));
}

TEST(PrivateSocketFolder, TheRuntimeFolderWhenPrivateElseAFolderOfOurOwn) {
    TempFolder tmp;
    const ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    const fs::path runtime = tmp.path() / "runtime";
    fs::create_directory(runtime);
    const fs::path own = tmp.path() / ("com.example.app-" + std::to_string(::getuid()));

    ::chmod(runtime.c_str(), 0700);
    {
        const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime.string());
        EXPECT_EQ(instance_socket_path("com.example.app").value(), runtime / "com.example.app.sock");
    }
    // A runtime folder others may enter, a relative one, or none: the folder of our own, made 0700.
    for (const std::optional<std::string>& value : {std::optional<std::string>(runtime.string()),
                                                     std::optional<std::string>("relative/run"), std::optional<std::string>()}) {
        ::chmod(runtime.c_str(), 0755);
        const ScopedEnv xdg("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(private_socket_folder("com.example.app").value(), own);
        EXPECT_EQ(mode_of(own), 0700u);
    }
    // Ours but open to others (an older run, another umask): closed again.
    ::chmod(own.c_str(), 0777);
    const ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(private_socket_folder("com.example.app").value(), own);
    EXPECT_EQ(mode_of(own), 0700u);
}

TEST(PrivateSocketFolder, AFolderPutInTheWayIsRefused) {
    TempFolder tmp;
    const ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    const ScopedEnv xdg("XDG_RUNTIME_DIR", std::nullopt);
    const fs::path own = tmp.path() / ("com.example.app-" + std::to_string(::getuid()));

    // A link to a folder elsewhere.
    fs::create_directory(tmp.path() / "elsewhere");
    fs::create_directory_symlink(tmp.path() / "elsewhere", own);
    auto folder = private_socket_folder("com.example.app");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), own.string() + " is not a folder");
    fs::remove(own);

    // Another user's folder under our name (needs the right to give it away).
    fs::create_directory(own);
    if (::chown(own.c_str(), ::getuid() + 1, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "cannot give a folder to another user here";
    folder = private_socket_folder("com.example.app");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), own.string() + " belongs to another user");
}

TEST(StaleSocket, OnlyASocketOfOursIsRemoved) {
    TempFolder tmp;
    const fs::path socket_file = tmp.path() / "s.sock";
    auto fd = listen_for_hand_offs({socket_file.string()});
    ASSERT_TRUE(fd) << fd.error();
    EXPECT_EQ(mode_of(socket_file), 0600u);
    // While it listens, a second listener is refused and the file stays.
    EXPECT_EQ(listen_for_hand_offs({socket_file.string()}).error(), "an instance already listens on " + socket_file.string());
    ::close(*fd);  // the instance ends without removing its file
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket_file)));
    fd = listen_for_hand_offs({socket_file.string()});
    ASSERT_TRUE(fd) << fd.error();
    ::close(*fd);

    // Neither a file that is no socket, nor another user's socket.
    const fs::path plain = tmp.path() / "plain";
    std::ofstream(plain) << "x";
    EXPECT_FALSE(remove_stale_socket(plain));
    EXPECT_TRUE(fs::exists(plain));
    EXPECT_EQ(listen_for_hand_offs({plain.string()}).error(), plain.string() + " is in the way and is not a socket of this user's");
    if (::chown(socket_file.c_str(), ::getuid() + 1, static_cast<gid_t>(-1)) == 0) {
        EXPECT_FALSE(remove_stale_socket(socket_file));
        EXPECT_TRUE(fs::exists(fs::symlink_status(socket_file)));
    }
}

TEST(PeerCheck, APeerOfAnotherUserIsNotReadFrom) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(peer_user(pair[0]), current_user());
    EXPECT_TRUE(peer_is_user(pair[0]));
    EXPECT_FALSE(peer_is_user(pair[0], current_user() + 1));

    const std::string text = hand_off_text({{"lumenook_desktop", "--minimized"}, "/"});
    ASSERT_EQ(::write(pair[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::shutdown(pair[1], SHUT_WR);
    lumenook::common::ManualClock clock;
    clock.set_auto_advance(true);
    // The fake peer: our connection, checked against a user that is not ours.
    auto refused = read_hand_off_connection(pair[0], clock, std::chrono::seconds(2), {}, current_user() + 1);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the peer is a process of another user");
    auto read = read_hand_off_connection(pair[0], clock, std::chrono::seconds(2), {});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->args, (std::vector<std::string>{"lumenook_desktop", "--minimized"}));
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST(HandOffConnection, ASilentOrEndlessSenderIsCutOffAtItsBound) {
    lumenook::common::ManualClock clock;
    clock.set_auto_advance(true);
    {
        // Connected, and silent.
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        const auto start = clock.now();
        auto read = read_hand_off_connection(pair[0], clock, std::chrono::seconds(2), {});
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "the sender did not finish in time");
        EXPECT_GE(clock.now() - start, std::chrono::seconds(2));
        EXPECT_LT(clock.now() - start, std::chrono::milliseconds(2100));
        ::close(pair[0]);
        ::close(pair[1]);
    }
    {
        // More than a start ever sends.
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        std::thread writer([fd = pair[1]] {
            const std::string chunk(64 * 1024, 'x');
            for (std::size_t sent = 0; sent <= kMaxHandOffBytes;) {
                const auto n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(fd, SHUT_WR);
        });
        lumenook::common::RealClock real;
        auto read = read_hand_off_connection(pair[0], real, std::chrono::seconds(30), {});
        ::close(pair[0]);
        writer.join();
        ::close(pair[1]);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), "more than 1048576 bytes");
    }
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform
