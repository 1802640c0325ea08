// The headless desktop's single-instance socket against hostile peers: a held or oversized connection
// does not keep later starts waiting, and a process of another user (played by a forked child that
// drops to "nobody"; root only) is neither read from nor handed a start's arguments.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <common/clock.hpp>

#include "platform/headless/headless_desktop.hpp"
#include "platform/single_instance.hpp"
#include "support/files.hpp"

namespace lumenook_desktop_lib::platform::headless {
namespace {

using namespace std::chrono_literals;
using test_support::TempFolder;

constexpr uid_t kNobody = 65534;

// A running headless instance that records the second starts it is handed.
class Instance {
public:
    explicit Instance(const std::filesystem::path& data_dir, std::vector<std::string> args = {"lumenook_desktop"})
        : desktop_(options(data_dir)) {
        AppHooks hooks;
        hooks.second_instance = [this](Desktop&, std::vector<std::string> a, std::string) {
            std::lock_guard lock(mu_);
            starts_.push_back(std::move(a));
            cv_.notify_all();
        };
        AppConfig config;
        config.args = std::move(args);
        config.single_instance = true;
        thread_ = std::thread([this, config, hooks] { outcome_ = desktop_.run(config, hooks); });
    }
    ~Instance() {
        desktop_.exit(0);
        thread_.join();
    }
    HeadlessDesktop& desktop() { return desktop_; }
    bool wait_for_starts(std::size_t n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 20s, [&] { return starts_.size() >= n; });
    }
    std::vector<std::vector<std::string>> starts() {
        std::lock_guard lock(mu_);
        return starts_;
    }

    static HeadlessOptions options(const std::filesystem::path& data_dir) {
        HeadlessOptions o;
        o.data_dir = data_dir;
        o.single_instance = true;
        o.clock = std::make_shared<lumenook::common::ScaledClock>(20);  // a 2 s hand-off budget takes 100 ms
        return o;
    }

private:
    HeadlessDesktop desktop_;
    std::thread thread_;
    tl::expected<int, RunFailure> outcome_ = 0;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::vector<std::string>> starts_;
};

// A second start of the program: hands over and ends with 0, or runs (and is ended) when it cannot.
int second_start(const std::filesystem::path& data_dir, std::vector<std::string> args) {
    HeadlessDesktop desktop(Instance::options(data_dir));
    AppConfig config;
    config.args = std::move(args);
    config.single_instance = true;
    std::thread ender([&] {
        if (desktop.wait_until_running(5s)) desktop.exit(3);
    });
    auto outcome = desktop.run(config, {});
    ender.join();
    return outcome ? *outcome : -1;
}

std::pair<sockaddr_un, socklen_t> abstract_address(const std::filesystem::path& data_dir) {
    const auto name = instance_socket_name(data_dir);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    return {addr, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}

int connect_to(const std::filesystem::path& data_dir) {
    const auto [addr, length] = abstract_address(data_dir);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(HeadlessInstance, AHeldOrOversizedConnectionDoesNotKeepLaterStartsWaiting) {
    TempFolder data;
    Instance first(data.path());
    ASSERT_TRUE(first.desktop().wait_until_running());

    const int held = connect_to(data.path());  // connected, and never says anything
    ASSERT_GE(held, 0);
    const int flood = connect_to(data.path());  // says far more than a start ever does
    ASSERT_GE(flood, 0);
    std::thread flooding([flood] {
        const std::string chunk(64 * 1024, '[');
        for (std::size_t sent = 0; sent < 4 * kMaxHandOffBytes;) {
            const auto n = ::send(flood, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
    });

    EXPECT_EQ(second_start(data.path(), {"lumenook_desktop", "--minimized"}), 0);
    EXPECT_TRUE(first.wait_for_starts(1));
    ::close(held);
    ::shutdown(flood, SHUT_RDWR);
    flooding.join();
    ::close(flood);
    EXPECT_EQ(first.starts(), (std::vector<std::vector<std::string>>{{"lumenook_desktop", "--minimized"}}));
}

TEST(HeadlessInstance, AnotherUsersProcessIsNeitherReadFromNorHandedAStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    TempFolder data;
    {
        // Another user connects to the running instance and sends a well-formed start.
        Instance first(data.path());
        ASSERT_TRUE(first.desktop().wait_until_running());
        const std::string forged = hand_off_text({{"lumenook_desktop", "/tmp/forged.lumenook-receipt"}, "/"});
        const auto [addr, length] = abstract_address(data.path());
        const pid_t intruder = ::fork();
        ASSERT_GE(intruder, 0);
        if (intruder == 0) {
            if (::setuid(kNobody) != 0) ::_exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0) ::_exit(3);
            // The instance may already have closed the connection on seeing the peer: no SIGPIPE.
            (void)!::send(fd, forged.data(), forged.size(), MSG_NOSIGNAL);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(intruder, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the intruder could not connect (status " << status << ")";
        // A start of our own, after it: the only one the instance takes.
        EXPECT_EQ(second_start(data.path(), {"lumenook_desktop", "--mine"}), 0);
        ASSERT_TRUE(first.wait_for_starts(1));
        first.desktop().sync();
        EXPECT_EQ(first.starts(), (std::vector<std::vector<std::string>>{{"lumenook_desktop", "--mine"}}));
    }
    {
        // Another user squats the socket name before the host starts: the start hands it nothing
        // and runs on its own instead of ending without a window.
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const auto [addr, length] = abstract_address(data.path());
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t squatter = ::fork();
        ASSERT_GE(squatter, 0);
        if (squatter == 0) {
            if (::setuid(kNobody) != 0) ::_exit(2);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
            (void)!::write(ready[1], "r", 1);
            const int conn = ::accept(fd, nullptr, nullptr);
            std::size_t got = 0;
            char buffer[4096];
            for (ssize_t n; (n = ::read(conn, buffer, sizeof buffer)) > 0;) got += static_cast<std::size_t>(n);
            (void)!::write(report[1], &got, sizeof got);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(ready[1]);
        char r = 0;
        ASSERT_EQ(::read(ready[0], &r, 1), 1) << "the squatter could not take the name";
        EXPECT_EQ(second_start(data.path(), {"lumenook_desktop", "/tmp/a.lumenook-receipt"}), 3);  // it ran
        std::size_t got = 1;
        EXPECT_EQ(::read(report[0], &got, sizeof got), static_cast<ssize_t>(sizeof got));
        EXPECT_EQ(got, 0u) << "the squatter was sent the start's arguments";
        int status = 0;
        ::waitpid(squatter, &status, 0);
        ::close(report[0]);
        ::close(ready[0]);
    }
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform::headless
