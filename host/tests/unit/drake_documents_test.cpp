#include "drake_documents/documents.hpp"

#include <gtest/gtest.h>
#include <testing/drake_cabinet.hpp>

#include "drake_documents/allowed_roots.hpp"
#include "platform/file_system_faults.hpp"

namespace lumenook_desktop_lib::drake_documents {
namespace {

namespace cabinet = lumenook::testing::drake_cabinet;
namespace fs = std::filesystem;
using platform::FsOperation;

std::vector<std::string> relative_paths(const DrakeDocumentsListing& listing) {
    std::vector<std::string> out;
    for (const auto& file : listing.files) out.push_back(file.relative_path);
    return out;
}

DrakeDocumentsListing list(platform::FileSystem& fs, std::vector<fs::path> folders) {
    std::vector<RequestedFolder> requested;
    for (auto& f : folders) requested.push_back({f, fs.canonical(f).value_or(f)});
    return list_drake_documents(fs, requested);
}

TEST(DrakeDocuments, TheFilterKeepsDocumentsOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"W2.pdf", true},       {"Thumbs.db", false},    {"DESKTOP.INI", false}, {"desktop.ini", false},
        {".lock", false},       {"scan.DAT", false},     {"form.Di5", false},    {"x.li5", false},
        {"x.EI5", false},       {"x.ddmpsp", false},     {"x.dat.pdf", true},    {"dat", true},
        {"noextension", true},  {"thumbs.db.pdf", true}, {"x.", true},
    };
    for (const auto& [name, kept] : cases) EXPECT_EQ(is_drake_document(name), kept) << name;
    EXPECT_TRUE(is_drake_document(fs::path("bad\xFF.dat"))) << "not Unicode: the extension is not tested";
}

TEST(DrakeDocuments, ListsDocumentsWithTheFoldersLabel) {
    cabinet::CabinetFixture fixture;
    const fs::path client = fixture.root() / "Doe, Jane (1234)";
    const fs::path documents = client / "Documents";
    cabinet::write_filtered_names(documents / "2024");
    cabinet::write_file(documents / "letter.pdf");
    cabinet::make_link(fixture.root() / "outside.pdf", documents / "link.pdf");
    cabinet::write_file(fixture.root() / "outside.pdf");
    cabinet::make_link(fixture.root(), documents / "loop");
    platform::FaultyFileSystem fs;

    const auto listing = list(fs, {documents});
    EXPECT_EQ(relative_paths(listing), (std::vector<std::string>{"Documents/2024/W2.pdf", "Documents/letter.pdf"}));
    EXPECT_EQ(listing.files[0].path, (documents / "2024" / "W2.pdf").string());
    EXPECT_TRUE(listing.errors.empty());
    EXPECT_FALSE(listing.truncated);

    // The same folder twice, or two folders with one last name: the first one's entry stays.
    const fs::path other = fixture.root() / "Smith (1)" / "Documents";
    cabinet::write_file(other / "letter.pdf");
    cabinet::write_file(other / "zeta.pdf");
    const auto twice = list(fs, {documents, other, documents});
    EXPECT_EQ(relative_paths(twice),
              (std::vector<std::string>{"Documents/2024/W2.pdf", "Documents/letter.pdf", "Documents/zeta.pdf"}));
    EXPECT_EQ(twice.files[1].path, (documents / "letter.pdf").string());

    // Without a last component the label is "documents"; the entries keep the requested form.
    const fs::path dotted = documents / "2024" / ".";
    const auto labelled = list(fs, {dotted});
    ASSERT_EQ(labelled.files.size(), 1u);
    EXPECT_EQ(labelled.files[0].relative_path, "2024/W2.pdf");
    EXPECT_EQ(last_component_text("/"), std::nullopt);
    EXPECT_EQ(last_component_text("/a/b/"), "b");
    EXPECT_EQ(last_component_text("/a/.."), std::nullopt);
}

TEST(DrakeDocuments, UnreadableFoldersAndEntriesAreKeptAsErrors) {
    cabinet::CabinetFixture fixture;
    const fs::path documents = fixture.root() / "Documents";
    cabinet::write_file(documents / "a.pdf");
    cabinet::write_file(documents / "b.pdf");
    fs::create_directories(documents / "locked");
    platform::FaultyFileSystem fs;
    fs.fail(FsOperation::List, documents / "locked", platform::FsError::permission_denied());
    fs.fail(FsOperation::ReadEntry, documents / "b.pdf", platform::FsError::other("input/output error"));

    const auto listing = list(fs, {documents, fixture.root() / "gone"});
    EXPECT_EQ(relative_paths(listing), std::vector<std::string>{"Documents/a.pdf"});
    const std::vector<DrakeDocumentError> errors{{(documents / "locked").string(), "Permission denied"},
                                                 {documents.string(), "Could not be read (input/output error)"},
                                                 {(fixture.root() / "gone").string(), "Not found"}};
    // The walk order within a folder is the system's; compare as sets of errors.
    ASSERT_EQ(listing.errors.size(), errors.size());
    for (const auto& e : errors) EXPECT_NE(std::find(listing.errors.begin(), listing.errors.end(), e), listing.errors.end()) << e.path;
}

TEST(DrakeDocuments, TwelveLevelsAreReadAndTheThirteenthIsNot) {
    cabinet::CabinetFixture fixture;
    platform::FaultyFileSystem fs;
    const fs::path twelve = fixture.root() / "twelve";
    cabinet::write_nested_folders(twelve, 12);
    const auto complete = list(fs, {twelve});
    EXPECT_EQ(complete.files.size(), 1u);
    EXPECT_FALSE(complete.truncated);

    const fs::path thirteen = fixture.root() / "thirteen";
    cabinet::write_nested_folders(thirteen, 13);
    cabinet::write_file(thirteen / "l1" / "l2" / "l3" / "l4" / "l5" / "l6" / "l7" / "l8" / "l9" / "l10" / "l11" / "l12" / "near.pdf");
    const auto cut = list(fs, {thirteen});
    EXPECT_EQ(relative_paths(cut), std::vector<std::string>{"thirteen/l1/l2/l3/l4/l5/l6/l7/l8/l9/l10/l11/l12/near.pdf"});
    EXPECT_TRUE(cut.truncated);
    EXPECT_TRUE(cut.errors.empty());
}

TEST(DrakeDocuments, TwoHundredThousandEntriesAreReadAndOneMoreIsNot) {
    cabinet::CabinetFixture fixture(cabinet::CabinetFixture::Storage::Memory);
    platform::FaultyFileSystem fs;
    const fs::path big = fixture.root() / "big";
    cabinet::write_tree_of_entries(big, kMaxWalkEntries, ".dat");  // counted, not listed
    cabinet::write_file(big / "d000" / "W2.pdf");
    const fs::path small = fixture.root() / "small";
    cabinet::write_file(small / "W2.pdf");

    fs::remove(big / "d000" / "f000000.dat");  // W2.pdf took its place: still 200,000 entries
    const auto complete = list(fs, {big, small});
    EXPECT_EQ(relative_paths(complete), (std::vector<std::string>{"big/d000/W2.pdf", "small/W2.pdf"}));
    EXPECT_EQ(complete.entries_visited, kMaxWalkEntries + 1);
    EXPECT_FALSE(complete.truncated);

    cabinet::write_file(big / "one-more.dat");
    const auto cut = list(fs, {big, small});
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.entries_visited, kMaxWalkEntries + 1 + 1) << "the walk of big stopped at its 200,001st entry";
    EXPECT_EQ(cut.files.back().relative_path, "small/W2.pdf") << "the other folders are still listed";
}

class DrakeDocumentRead : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture.root() / "CLIENTS";
        cabinet::write_file(root / "Doe, Jane (1234)" / "2024" / "W2.pdf", "%PDF-1.7 W2");
        cabinet::write_file(fixture.root() / "secret.txt", "not a Drake file");
        roots = {root};
    }

    tl::expected<DrakeDocumentContent, DocumentReadFailure> read(const fs::path& path) {
        if (!is_inside_drake_roots(fs, path, roots)) return tl::unexpected(DocumentReadFailure::Outside);
        return read_drake_document(fs, path, "Doe, Jane (1234)/2024/x", roots);
    }

    cabinet::CabinetFixture fixture;
    platform::FaultyFileSystem fs;
    fs::path root;
    std::vector<fs::path> roots;
};

TEST_F(DrakeDocumentRead, ReadsAFileInsideTheRootsOnce) {
    const fs::path w2 = root / "Doe, Jane (1234)" / "2024" / "W2.pdf";
    const auto content = read(w2);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->name, "W2.pdf");
    EXPECT_EQ(content->relative_path, "Doe, Jane (1234)/2024/x");
    EXPECT_EQ(std::string(content->bytes.begin(), content->bytes.end()), "%PDF-1.7 W2");
    EXPECT_EQ(fs.calls(FsOperation::OpenRead), 1u);
}

TEST_F(DrakeDocumentRead, RefusesWhatLiesOutsideTheRoots) {
    const fs::path link = root / "Doe, Jane (1234)" / "2024" / "secret.pdf";
    cabinet::make_link(fixture.root() / "secret.txt", link);
    EXPECT_EQ(read(link).error(), DocumentReadFailure::Outside) << "a link leading outside";
    EXPECT_EQ(read(fixture.root() / "secret.txt").error(), DocumentReadFailure::Outside);
    EXPECT_EQ(read(root / "missing.pdf").error(), DocumentReadFailure::Outside);
    EXPECT_EQ(read(root / ".." / "secret.txt").error(), DocumentReadFailure::Outside);
}

TEST_F(DrakeDocumentRead, ALinkSwappedInAfterTheCheckIsCaughtByTheOpenedFile) {
    const fs::path w2 = root / "Doe, Jane (1234)" / "2024" / "W2.pdf";
    fs.before_next(FsOperation::OpenRead, w2, [&] {
        fs::remove(w2);
        fs::create_symlink(fixture.root() / "secret.txt", w2);
    });
    EXPECT_EQ(read(w2).error(), DocumentReadFailure::Outside);
}

TEST_F(DrakeDocumentRead, ThirtyMebibytesAreTheLargestFile) {
    const fs::path largest = root / "largest.pdf";
    cabinet::write_sparse_file(largest, kMaxDocumentBytes);
    const auto content = read(largest);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->bytes.size(), kMaxDocumentBytes);

    const fs::path too_large = root / "too-large.pdf";
    cabinet::write_sparse_file(too_large, kMaxDocumentBytes + 1);
    EXPECT_EQ(read(too_large).error(), DocumentReadFailure::TooLarge);
}

TEST_F(DrakeDocumentRead, FailuresHaveTheirSentences) {
    const fs::path w2 = root / "Doe, Jane (1234)" / "2024" / "W2.pdf";
    fs.fail(FsOperation::OpenRead, w2, platform::FsError::permission_denied());
    EXPECT_EQ(read(w2).error(), DocumentReadFailure::PermissionDenied);
    fs.clear_faults();
    fs.fail(FsOperation::Read, w2, platform::FsError::other("input/output error"));
    EXPECT_EQ(read(w2).error(), DocumentReadFailure::Unreadable);
    EXPECT_EQ(read(root).error(), DocumentReadFailure::Unreadable) << "a folder is not a file";

    EXPECT_EQ(document_read_message(DocumentReadFailure::Outside), "That file is outside the configured Drake roots.");
    EXPECT_EQ(document_read_message(DocumentReadFailure::TooLarge), "That file is too large to import.");
    EXPECT_EQ(document_read_message(DocumentReadFailure::PermissionDenied), "Lumenook does not have permission to read that file.");
    EXPECT_EQ(document_read_message(DocumentReadFailure::Unreadable), "That file could not be read.");
}

TEST(DrakeAllowedRoots, ManualRootsGrantReadsOnlyWhenTheyLookLikeACabinet) {
    cabinet::CabinetFixture fixture;
    const fs::path home = fixture.root() / "home" / "preparer";
    cabinet::add_archive_client(home, "Doe, Jane (1234)", {"2024"});
    const fs::path deep_custom = home / "Documents" / "Drake";
    cabinet::add_archive_client(deep_custom / "2024", "Doe, Jane (1234)", {"Tax"});
    const fs::path plain = fixture.root() / "plain";
    fs::create_directories(plain / "Clients 2024");
    const fs::path system = fixture.root() / "sys";
    cabinet::add_archive_client(system / "cabinet", "Doe, Jane (1234)", {"Tax"});
    platform::FaultyFileSystem fs;
    fs.set_home_folder(home);
    fs.set_system_folders({system});

    const struct {
        fs::path root;
        bool grants;
    } cases[] = {
        {fs::path("/"), false},
        {fixture.root() / "home", false},  // above the home folder
        {home, false},
        {deep_custom, true},  // custom, holding archive-style folders deeper down
        {plain, false},       // custom without any
        {system / "cabinet", false},
        {fixture.root(), false},  // holds everything above, home included
    };
    for (const auto& c : cases) {
        DrakeDocumentsCache cache;
        const auto roots = allowed_drake_roots(cache, {fs, std::nullopt}, 2025, {c.root.string()});
        EXPECT_EQ(roots.size(), c.grants ? 1u : 0u) << c.root;
    }
}

// A folder the page names by hand lets it read a cabinet's client documents, never the files around
// them: a folder that merely holds a "DT" or one "Name (1234)" folder is no cabinet, and beside the
// client folders of one that is lie a bank statement and a key file that are not Drake's.
TEST(DrakeAllowedRoots, AManualRootGrantsReadsOnlyOfItsClientFolders) {
    cabinet::CabinetFixture fixture;
    const fs::path documents = fixture.root() / "Documents";
    cabinet::write_file(documents / "DT" / "1" / "client" / "W2.pdf", "%PDF w2");
    cabinet::write_file(documents / "bank-statement.pdf", "%PDF bank");
    cabinet::write_file(documents / ".ssh" / "id_rsa", "PRIVATE KEY");
    const fs::path archive = fixture.root() / "Archive";
    cabinet::write_file(archive / "Doe, Jane (1234)" / "2024" / "W2.pdf", "%PDF archived");
    cabinet::write_file(archive / "Doe, Jane (1234)" / "2024" / "scan.DAT", "drake");
    cabinet::write_file(archive / "Doe, Jane (1234)" / "desktop.ini", "[x]");
    cabinet::write_file(archive / "keys" / "id_rsa", "PRIVATE KEY");
    cabinet::write_file(archive / "statement.pdf", "%PDF statement");
    cabinet::WorkingCabinet drake(fixture.root() / "DRAKE25-moved");
    drake.write_roster({{"DOE, JANE", 123456789, ""}});
    cabinet::write_file(drake.root() / "DT" / "9" / "51DCB570" / "W2.pdf", "%PDF working");
    cabinet::write_file(drake.root() / "notes.pdf", "%PDF beside");
    platform::FaultyFileSystem fs;
    fs.set_home_folder(fixture.root() / "home");

    const auto read = [&](const fs::path& manual, const fs::path& file) -> tl::expected<std::string, DocumentReadFailure> {
        DrakeDocumentsCache cache;
        const auto roots = allowed_drake_roots(cache, {fs, std::nullopt}, 2025, {manual.string()});
        if (!is_inside_drake_roots(fs, file, roots)) return tl::unexpected(DocumentReadFailure::Outside);
        auto content = read_drake_document(fs, file, "x", roots);
        if (!content) return tl::unexpected(content.error());
        return std::string(content->bytes.begin(), content->bytes.end());
    };
    const struct {
        fs::path manual;
        fs::path file;
        tl::expected<std::string, DocumentReadFailure> read;
    } cases[] = {
        // A "DT" folder without Drake's roster beside it.
        {documents, documents / "DT" / "1" / "client" / "W2.pdf", tl::unexpected(DocumentReadFailure::Outside)},
        {documents, documents / "bank-statement.pdf", tl::unexpected(DocumentReadFailure::Outside)},
        {documents, documents / ".ssh" / "id_rsa", tl::unexpected(DocumentReadFailure::Outside)},
        // An archive-style folder grants itself, not its surroundings, and only documents in it.
        {archive, archive / "Doe, Jane (1234)" / "2024" / "W2.pdf", std::string("%PDF archived")},
        {archive, archive / "keys" / "id_rsa", tl::unexpected(DocumentReadFailure::Outside)},
        {archive, archive / "statement.pdf", tl::unexpected(DocumentReadFailure::Outside)},
        {archive, archive / "Doe, Jane (1234)" / "2024" / "scan.DAT", tl::unexpected(DocumentReadFailure::NotADocument)},
        {archive, archive / "Doe, Jane (1234)" / "desktop.ini", tl::unexpected(DocumentReadFailure::NotADocument)},
        // A working cabinet with its roster grants its client folders, not the roster nor what lies beside.
        {drake.root(), drake.root() / "DT" / "9" / "51DCB570" / "W2.pdf", std::string("%PDF working")},
        {drake.root(), drake.roster_file(), tl::unexpected(DocumentReadFailure::Outside)},
        {drake.root(), drake.root() / "notes.pdf", tl::unexpected(DocumentReadFailure::Outside)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        EXPECT_EQ(read(c.manual, c.file), c.read);
    }
}

TEST(DrakeAllowedRoots, CacheIsKeyedByYearAndManualRoots) {
    cabinet::CabinetFixture fixture;
    const fs::path base = fixture.substitute_drives();
    fs::create_directories(fixture.drive("drive-c") / "DRAKE25" / "DT");
    fs::create_directories(fixture.drive("drive-c") / "DRAKE24" / "DT");
    platform::FaultyFileSystem fs;
    DriveSource drives{fs, base};
    DrakeDocumentsCache cache;

    EXPECT_EQ(allowed_drake_roots(cache, drives, 2025, {}), std::vector<fs::path>{fixture.drive("drive-c") / "DRAKE25"});
    const auto listed = fs.calls(FsOperation::List);
    EXPECT_EQ(allowed_drake_roots(cache, drives, 2025, {}).size(), 1u);
    EXPECT_EQ(fs.calls(FsOperation::List), listed) << "answered from the cache";
    EXPECT_EQ(allowed_drake_roots(cache, drives, 2024, {}), std::vector<fs::path>{fixture.drive("drive-c") / "DRAKE24"});
    EXPECT_GT(fs.calls(FsOperation::List), listed);
    cache.manual_roots.reset();
    const auto again = fs.calls(FsOperation::List);
    allowed_drake_roots(cache, drives, 2024, {});
    EXPECT_GT(fs.calls(FsOperation::List), again) << "an emptied cache resolves again";
}

}  // namespace
}  // namespace lumenook_desktop_lib::drake_documents
