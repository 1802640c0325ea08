// The headless desktop's single-instance check on the named mutex and pipe of the user's session: a
// second start of the same data folder hands its arguments and working folder to the running instance
// and ends with 0, a start of another data folder runs on its own, and once the instance has ended the
// next start owns it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/file_system.hpp"
#include "platform/headless/headless_desktop.hpp"
#include "support/files.hpp"

namespace lumenook_desktop_lib::platform::headless {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempFolder;

HeadlessOptions instance_options(const fs::path& data_dir) {
    HeadlessOptions options;
    options.data_dir = data_dir;
    options.single_instance = true;
    return options;
}

AppConfig start_config(std::vector<std::string> args) {
    AppConfig config;
    config.args = std::move(args);
    config.single_instance = true;
    return config;
}

// A running instance that records the later starts handed to it.
class RunningInstance {
public:
    explicit RunningInstance(const fs::path& data_dir) : desktop_(instance_options(data_dir)) {
        AppHooks hooks;
        hooks.second_instance = [this](Desktop&, std::vector<std::string> args, std::string cwd) {
            std::lock_guard lock(mu_);
            starts_.emplace_back(std::move(args), std::move(cwd));
            cv_.notify_all();
        };
        thread_ = std::thread([this, hooks] { (void)desktop_.run(start_config({"lumenook_desktop"}), hooks); });
    }
    ~RunningInstance() {
        desktop_.exit(0);
        thread_.join();
    }
    HeadlessDesktop& desktop() { return desktop_; }
    std::optional<std::pair<std::vector<std::string>, std::string>> wait_for_start() {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, 20s, [&] { return !starts_.empty(); })) return std::nullopt;
        return starts_.front();
    }

private:
    HeadlessDesktop desktop_;
    std::thread thread_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::pair<std::vector<std::string>, std::string>> starts_;
};

// A later start: hands over and ends with 0, or runs (and is ended with 3) when it owns the instance.
int later_start(const fs::path& data_dir, std::vector<std::string> args) {
    HeadlessDesktop desktop(instance_options(data_dir));
    std::thread ender([&] {
        if (desktop.wait_until_running(10s)) desktop.exit(3);
    });
    auto outcome = desktop.run(start_config(std::move(args)), {});
    ender.join();
    return outcome ? *outcome : -1;
}

TEST(HeadlessInstanceWindows, ASecondStartHandsOverAndEndsAndTheNextOwnerComesAfterTheFirstEnds) {
    TempFolder data;
    TempFolder other;
    {
        RunningInstance first(data.path());
        ASSERT_TRUE(first.desktop().wait_until_running());
        const std::vector<std::string> args{"lumenook_desktop", "--open", "C:\\Zo\u00eb\\receipt.pdf"};
        EXPECT_EQ(later_start(data.path(), args), 0);
        const auto handed = first.wait_for_start();
        ASSERT_TRUE(handed);
        EXPECT_EQ(handed->first, args);
        EXPECT_EQ(handed->second, path_text(fs::current_path()));
        EXPECT_EQ(later_start(other.path(), {"lumenook_desktop"}), 3) << "another data folder is another instance";
    }
    EXPECT_EQ(later_start(data.path(), {"lumenook_desktop"}), 3) << "the first has ended: this start owns the instance";
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform::headless
