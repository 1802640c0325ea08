// The folder watch on ReadDirectoryChangesW, against real folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/fswatch.hpp"
#include "support/files.hpp"

#include <windows.h>

#include "under_wine.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What a watch delivered, for the test's thread to wait on.
class Collected {
public:
    WatchCallback callback() {
        return [this](WatchEvent event) {
            std::lock_guard lock(mu_);
            if (event) {
                for (auto& path : event->paths) paths_.push_back(std::move(path));
            } else {
                errors_.push_back(std::move(event.error()));
            }
            changed_.notify_all();
        };
    }
    bool wait_for_path(const fs::path& path) {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, 10s, [&] { return std::find(paths_.begin(), paths_.end(), path) != paths_.end(); });
    }
    bool wait_for_error(WatchError::Kind kind) {
        std::unique_lock lock(mu_);
        return changed_.wait_for(lock, 10s, [&] {
            return std::any_of(errors_.begin(), errors_.end(), [&](const WatchError& e) { return e.kind == kind; });
        });
    }
    std::vector<WatchError> errors() {
        std::lock_guard lock(mu_);
        return errors_;
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<fs::path> paths_;
    std::vector<WatchError> errors_;
};

TEST(WindowsFolderWatch, ReportsFilesAndFoldersAnywhereBelowTheRoot) {
    const test_support::TempFolder folder("lumenook-watch-tree");
    const fs::path& root = folder.path();
    Collected seen;
    {
        auto watch = make_windows_folder_watcher()->watch_recursive(root, seen.callback());
        ASSERT_TRUE(watch) << watch.error().debug();
        std::ofstream(root / "top.pdf") << "x";
        EXPECT_TRUE(seen.wait_for_path(root / "top.pdf"));
        fs::create_directories(root / "client" / "2026");
        EXPECT_TRUE(seen.wait_for_path(root / "client"));
        std::ofstream(root / "client" / "2026" / "deep.pdf") << "y";
        EXPECT_TRUE(seen.wait_for_path(root / "client" / "2026" / "deep.pdf"));
        fs::rename(root / "top.pdf", root / "renamed.pdf");
        EXPECT_TRUE(seen.wait_for_path(root / "renamed.pdf"));
    }
    EXPECT_TRUE(seen.errors().empty());
}

TEST(WindowsFolderWatch, ChangesThatDoNotFitAreReportedAsOverflow) {
    const test_support::TempFolder folder("lumenook-watch-overflow");
    const fs::path& root = folder.path();
    Collected seen;
    {
        // Room for not even one change's name.
        auto watch = make_windows_folder_watcher(8)->watch_recursive(root, seen.callback());
        ASSERT_TRUE(watch) << watch.error().debug();
        std::ofstream(root / "a-file-whose-name-does-not-fit.pdf") << "x";
        EXPECT_TRUE(seen.wait_for_error(WatchError::Kind::Overflow));
    }
}

TEST(WindowsFolderWatch, ARemovedRootIsReportedAsLost) {
    // Wine completes no pending read when the watched folder itself is removed.
    if (running_under_wine()) GTEST_SKIP() << "Wine reports nothing to a watch whose root is removed";
    const test_support::TempFolder folder("lumenook-watch-lost");
    const fs::path& parent = folder.path();
    const auto root = parent / "watched";
    fs::create_directories(root);
    Collected seen;
    {
        auto watch = make_windows_folder_watcher()->watch_recursive(root, seen.callback());
        ASSERT_TRUE(watch) << watch.error().debug();
        fs::remove_all(root);
        EXPECT_TRUE(seen.wait_for_error(WatchError::Kind::RootLost));
    }
}

TEST(WindowsFolderWatch, ARootThatIsNoFolderCannotBeWatched) {
    const test_support::TempFolder folder("lumenook-watch-missing");
    const fs::path& root = folder.path();
    std::ofstream(root / "file") << "x";
    for (const auto& path : {root / "absent", root / "file"}) {
        const auto watch = make_windows_folder_watcher()->watch_recursive(path, [](WatchEvent) {});
        ASSERT_FALSE(watch);
        EXPECT_EQ(watch.error().kind, WatchError::Kind::PathNotFound);
    }
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform
