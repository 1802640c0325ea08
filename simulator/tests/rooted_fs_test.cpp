// The test side of the file-system seam: Windows paths land under a temporary root, and paths that
// could reach outside it are refused.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <testing/temp_folder.hpp>

#include "simulator/rooted_fs.hpp"

namespace {

TEST(RootedFileSystem, MapsDrivePathsUnderTheRootAndRefusesOthers) {
    const lumenook::testing::TempFolder folder("rooted_fs_test");
    const auto root = folder.path() / "root";
    lumenook::simulator::RootedFileSystem fs(root);
    EXPECT_EQ(fs.local("c:\\Clients\\Smith\\W-2.pdf"), root / "C" / "Clients" / "Smith" / "W-2.pdf");
    EXPECT_FALSE(fs.local("\\\\server\\share\\x"));
    EXPECT_FALSE(fs.local("C:\\Clients\\..\\..\\etc"));
    EXPECT_FALSE(fs.local("relative\\path"));

    EXPECT_FALSE(fs.exists("C:\\Clients\\Smith\\W-2.pdf"));
    ASSERT_TRUE(fs.write_file("C:\\Clients\\Smith\\W-2.pdf", "pdf"));
    ASSERT_TRUE(fs.write_file("C:\\Clients\\Smith\\1099 (2).pdf", "pdf"));
    EXPECT_TRUE(fs.exists("C:\\Clients\\Smith\\W-2.pdf"));
    const auto listed = fs.list("C:\\Clients\\Smith");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[0].name, "1099 (2).pdf");
    EXPECT_FALSE((*listed)[0].directory);
    EXPECT_FALSE(fs.list("C:\\Clients\\Nobody"));
}

}  // namespace
