// The temporary folder every test writes in: it goes with everything in it, also when a fatal
// assertion ends the test early, and a moved one goes once, with its last owner.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include <testing/temp_folder.hpp>

namespace {

namespace fs = std::filesystem;
using lumenook::testing::TempFolder;

TEST(TempFolder, GoesWithEverythingInItAlsoWhenAFatalAssertionEndsTheTest) {
    static fs::path made;  // the failing statement below can reach no local of this test
    EXPECT_FATAL_FAILURE(
        {
            const TempFolder folder("lumenook-temp-folder-test");
            made = folder.path();
            fs::create_directories(made / "client" / "2025");
            std::ofstream(made / "client" / "2025" / "W-2.pdf") << "pdf";
            ASSERT_TRUE(false) << "the test ends here";
        },
        "the test ends here");
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made, fs::temp_directory_path() / made.filename());
    EXPECT_FALSE(fs::exists(made));
}

TEST(TempFolder, AMovedFolderGoesOnceWithItsLastOwner) {
    std::optional<TempFolder> first(std::in_place, "lumenook-temp-folder-test");
    const fs::path kept = first->path();
    TempFolder second = std::move(*first);
    first.reset();
    EXPECT_TRUE(fs::is_directory(kept)) << "the moved-from folder removed what it handed on";
    EXPECT_EQ(second.path(), kept);

    TempFolder third("lumenook-temp-folder-test");
    const fs::path replaced = third.path();
    EXPECT_NE(replaced, kept);  // the same prefix, another folder
    third = std::move(second);
    EXPECT_FALSE(fs::exists(replaced)) << "the folder a move replaced stayed";
    EXPECT_EQ(third.path(), kept);
    EXPECT_TRUE(fs::is_directory(kept));
}

}  // namespace
