// The Drake cabinet commands as a page calls them: through the dispatcher, on a cabinet built on disk,
// with the file system behind the fault layer.
#include "commands/drake_documents.hpp"

#include <gtest/gtest.h>
#include <testing/drake_cabinet.hpp>

#include "commands/page_fetch.hpp"
#include "drake_documents/services.hpp"
#include "lib.hpp"
#include "platform/file_system_faults.hpp"
#include "state.hpp"
#include "support/golden.hpp"
#include "support/log_capture.hpp"
#include "support/running_host.hpp"

namespace lumenook_desktop_lib::commands::drake_documents {
namespace {

namespace cabinet = lumenook::testing::drake_cabinet;
namespace dd = lumenook_desktop_lib::drake_documents;
namespace fs = std::filesystem;
using platform::FsOperation;
using testing::DispatchHarness;
using testing::LogCapture;

TEST(JsonWireText, BinaryValuesAreWrittenAsArraysOfBytes) {
    Json value{{"a", Json::binary({0, 9, 10, 99, 100, 255})}, {"b", {1, Json::binary({})}}, {"c", "\u00FC"}, {"d", 0.5}};
    EXPECT_EQ(platform::json_wire_text(value), R"({"a":[0,9,10,99,100,255],"b":[1,[]],"c":"ü","d":0.5})");
    EXPECT_EQ(platform::json_wire_text(Json("bad \xFF")), "\"bad \uFFFD\"") << "not UTF-8: replaced";
    EXPECT_EQ(float_json(0.8f).dump(), "0.8");
    EXPECT_EQ(float_json(1.0f).dump(), "1.0");
    EXPECT_EQ(float_json(0.0f).dump(), "0.0");
    EXPECT_EQ(float_json(5.0f / 6.0f).dump(), "0.8333333");
}

class DrakeCommands : public ::testing::Test {
protected:
    DrakeCommands() : host(build_command_table()) {
        host.app().manage(state);
        host.app().manage(std::make_shared<dd::CabinetServices>(dd::CabinetServices{files, drives}));
    }
    ~DrakeCommands() override { logging::set_sink(nullptr); }

    platform::headless::InvokeAnswer call(const std::string& command, Json args) { return host.call(command, std::move(args)); }
    Json ok_value(const std::string& command, Json args) {
        auto answer = call(command, std::move(args));
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        return answer.value;
    }
    Json ssn(const std::string& match_key) { return ok_value("desktop_drake_documents_client_ssn", {{"matchKey", match_key}}); }
    // The answer's text with the fixture's folder written as <root>.
    std::string rooted(const Json& value) const {
        std::string text = value.dump(2);
        const std::string root = fixture.root().string();
        for (auto at = text.find(root); at != std::string::npos; at = text.find(root, at)) text.replace(at, root.size(), "<root>");
        return text + "\n";
    }

    cabinet::CabinetFixture fixture;
    fs::path drives = fixture.substitute_drives();
    fs::path c = fixture.drive("drive-c");
    fs::path d = fixture.drive("drive-d");
    std::shared_ptr<platform::FaultyFileSystem> files = std::make_shared<platform::FaultyFileSystem>();
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    DispatchHarness host;
};

TEST_F(DrakeCommands, RootsComeDriveByDriveThenTheManualOnes) {
    fs::create_directories(c / "DRAKE25" / "DT");
    cabinet::add_archive_client(c / "DRAKEDDM" / "CLIENTS", "Doe, Jane (1234)", {"2024"});
    fs::create_directories(d / "DRAKE25");
    auto logs = LogCapture::install();
    const std::string missing = (fixture.root() / "missing").string();
    const auto roots = ok_value("resolve_drake_cabinet_roots", {{"taxYear", 2025}, {"manualRoots", {missing}}});
    const Json expected = Json::parse(R"([
      {"path": ")" + (c / "DRAKE25").string() + R"(", "kind": "working", "source": "discovered", "status": "found", "reason": null, "decode": null},
      {"path": ")" + (c / "DRAKEDDM" / "CLIENTS").string() + R"(", "kind": "archive", "source": "discovered", "status": "found", "reason": null, "decode": null},
      {"path": ")" + (d / "DRAKE25").string() + R"(", "kind": "working", "source": "discovered", "status": "empty", "reason": "This folder exists but holds no client documents yet.", "decode": null},
      {"path": ")" + missing + R"(", "kind": "custom", "source": "manual", "status": "missing", "reason": "No folder at this path.", "decode": null}
    ])");
    EXPECT_EQ(roots.dump(), expected.dump()) << "values and key order";
    const auto logged = logs->with_message("Resolved Drake cabinet roots");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].target, kLogTarget);
    EXPECT_EQ(logged[0].field("root_count"), "4");
    EXPECT_EQ(logged[0].field("manual_count"), "1");

    EXPECT_EQ(ok_value("resolve_drake_cabinet_roots", {{"taxYear", 2025}, {"manualRoots", Json::array()}}).size(), 3u);
    const auto refused = call("resolve_drake_cabinet_roots", {{"taxYear", 2025}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "invalid args `manualRoots` for command `resolve_drake_cabinet_roots`: command "
                             "resolve_drake_cabinet_roots missing required key manualRoots");
    EXPECT_FALSE(call("scan_drake_documents_clients", {{"taxYear", "2025"}, {"manualRoots", Json::array()}}).ok);
}

// One office: a trusted working cabinet with its archive cabinet and last year's roster on drive C, a
// cabinet without roster on drive D, and an untrusted cabinet named by hand.
class DrakeScan : public DrakeCommands {
protected:
    void SetUp() override {
        cabinet::WorkingCabinet drake(c / "DRAKE25");
        const std::uint32_t offset = 5'000;
        drake.write_roster({{"DOE, JANE", 987651234, "jane@doe.example", 'I'},
                            {"SMITH, JOHN", 111111111, ""},
                            {"SMITH, JOHN", 222222222, ""},
                            {"BROWN, BOB", 123456789, "", 'B'},
                            {"...", 333333333, ""},
                            {"TWIN, TOM", 100001111, ""},
                            {"TWIN, TOM", 100002222, ""}});
        drake.add_client(987651234, offset, {"W2.pdf", "1040.pdf"});
        drake.add_client(111111111, offset, {"a.pdf"});
        drake.add_client(222222222, offset, {"b.pdf", "Thumbs.db"}, /*documents_folder=*/false);
        drake.add_client(123456789, offset, {});
        drake.add_client(333333333, offset, {"x.pdf"});
        drake.add_client(444440000, offset, {"portal.pdf"});  // no roster record: portal only
        drake.add_folder(0, "Misc", {"loose.pdf"});           // not numbered
        cabinet::WorkingCabinet(c / "DRAKE24").write_roster({{"PRIOR, PAT", 555556666, ""}, {"TWIN, TOM", 100003333, ""}});

        const fs::path clients = c / "DRAKEDDM" / "CLIENTS";
        cabinet::add_archive_client(clients, "Doe, Jane (1234)", {"Tax/2024", "Tax/2023"}, {"1099.pdf"});
        cabinet::add_archive_client(clients, "Brown, Bob (Acct 7)", {"Scans/Misc"}, {"s.pdf"});
        cabinet::add_archive_client(clients, "Smith, John (1111)", {"Tax/2024"}, {"s1.pdf"});
        cabinet::add_archive_client(clients, "Smith, John (Acct 9)", {"Tax/2022"}, {"s3.pdf"});
        cabinet::add_archive_client(clients, "Prior, Pat (6666)", {"Tax/2024"}, {"p.pdf"});
        cabinet::add_archive_client(clients, "Twin, Tom (Acct 1)", {"Tax/2024"}, {"t.pdf"});

        cabinet::WorkingCabinet(d / "DRAKE25").add_client(77, 0, {"d.pdf"});  // and no roster at all

        cabinet::WorkingCabinet office(fixture.root() / "office" / "DRAKE25");
        office.write_roster({{"AL", 100000000, ""}, {"BO", 200000000, ""}});
        office.add_client(100000000, 7, {"o1.pdf"});
        office.add_folder(5, cabinet::folder_name_of(555555555), {"o2.pdf"});
        manual = {(fixture.root() / "office" / "DRAKE25").string()};
    }

    Json scan() { return ok_value("scan_drake_documents_clients", {{"taxYear", 2025}, {"manualRoots", manual}}); }

    std::vector<std::string> manual;
};

TEST_F(DrakeScan, AnswersTheMergedClientIndexAndFillsTheIdentifierIndex) {
    EXPECT_EQ(ssn("brown bob|Acct 7"), Json({{"ssn", nullptr}})) << "before any scan";
    auto logs = LogCapture::install();
    const Json answer = scan();
    test_support::expect_golden_file(test_support::golden_folder("drake_documents") / "scan.json", rooted(answer));

    EXPECT_EQ(ssn("brown bob|Acct 7"), Json({{"ssn", "123-45-6789"}}));
    EXPECT_EQ(ssn("doe jane|1234"), Json({{"ssn", "987-65-1234"}}));
    EXPECT_EQ(ssn("prior pat|6666"), Json({{"ssn", "555-55-6666"}})) << "found in last year's roster only";
    EXPECT_EQ(ssn("twin tom|Acct 1"), Json({{"ssn", "100-00-3333"}})) << "ambiguous this year, unique last year";
    EXPECT_EQ(ssn("smith john|Acct 9"), Json({{"ssn", nullptr}}));
    EXPECT_EQ(ssn("Doe Jane|1234"), Json({{"ssn", nullptr}})) << "compared exactly";
    EXPECT_EQ(ssn(" doe jane|1234"), Json({{"ssn", nullptr}}));

    const auto summary = logs->with_message("Scanned Drake Documents clients");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].field("client_count"), std::to_string(answer["clients"].size()));
    EXPECT_EQ(summary[0].field("ssn_current"), "4");
    EXPECT_EQ(summary[0].field("ssn_prior"), "2");
    EXPECT_EQ(summary[0].field("collision_count"), "3");
    EXPECT_EQ(logs->with_message("Working-cabinet decode").size(), 3u);
    const auto per_root = logs->with_message("Scanned a Drake cabinet root");
    ASSERT_EQ(per_root.size(), 4u);
    EXPECT_EQ(per_root[0].target, "lumenook_desktop_lib::drake_documents::scan");
    EXPECT_EQ(per_root[0].field("cabinet"), "Working");
    EXPECT_EQ(per_root[1].field("cabinet"), "Archive");
    // No identifier and no name reaches the log.
    for (const auto& event : logs->events()) {
        std::string text = event.message;
        for (const auto& f : event.fields) text += " " + f.name + "=" + f.value;
        for (const char* secret : {"123456789", "123-45-6789", "987651234", "555556666", "DOE", "Doe", "Smith", "SMITH"})
            EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
}

TEST_F(DrakeScan, AFailedWorkerFailsTheScanAndKeepsTheIndex) {
    scan();
    ASSERT_EQ(ssn("brown bob|Acct 7"), Json({{"ssn", "123-45-6789"}}));
    auto logs = LogCapture::install();
    files->crash(FsOperation::List, c / "DRAKEDDM" / "CLIENTS" / "Smith, John (1111)");
    const auto failed = call("scan_drake_documents_clients", {{"taxYear", 2025}, {"manualRoots", manual}});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, Json({{"kind", "Internal"}, {"message", "The Drake folder scan could not be completed."}}));
    const auto logged = logs->with_message("Drake Documents scan task failed");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, logging::Level::Error);
    EXPECT_NE(logged[0].field("error"), "<absent>");
    EXPECT_EQ(ssn("brown bob|Acct 7"), Json({{"ssn", "123-45-6789"}}));
}

TEST_F(DrakeScan, AScanWithoutRootsEmptiesTheIndex) {
    scan();
    host.app().state<dd::CabinetServices>().drive_base = fixture.root() / "no-drives";
    const auto empty = ok_value("scan_drake_documents_clients", {{"taxYear", 2025}, {"manualRoots", Json::array()}});
    EXPECT_EQ(empty.dump(), R"({"clients":[],"scannedRoots":[],"errors":[],"truncated":false})");
    EXPECT_EQ(ssn("brown bob|Acct 7"), Json({{"ssn", nullptr}}));
    EXPECT_TRUE(state->drake_ssn_index->get().empty());
}

class DrakeFiles : public DrakeCommands {
protected:
    void SetUp() override {
        client = c / "DRAKEDDM" / "CLIENTS" / "Doe, Jane (1234)";
        cabinet::write_filtered_names(client / "Documents" / "2024");
        cabinet::write_file(client / "Documents" / "2024" / "W2.pdf", "%PDF W2");
        cabinet::write_file(fixture.root() / "private" / "secret.txt", "private");
        cabinet::make_link(fixture.root() / "private" / "secret.txt", client / "Documents" / "secret.pdf");
    }

    Json args(Json extra) const {
        Json out{{"taxYear", 2025}, {"manualRoots", manual}};
        for (auto& [k, v] : extra.items()) out[k] = v;
        return out;
    }
    platform::headless::InvokeAnswer list(std::vector<std::string> paths) { return call("read_drake_documents_files", args({{"paths", paths}})); }
    platform::headless::InvokeAnswer read(const fs::path& file) {
        return call("read_drake_documents_file", args({{"path", file.string()}, {"relativePath", "Documents/x"}}));
    }
    static Json failure(const std::string& message) { return Json{{"kind", "Internal"}, {"message", message}}; }

    fs::path client;
    std::vector<std::string> manual;
};

TEST_F(DrakeFiles, ListsAClientsDocumentsInsideTheRootsOnly) {
    const auto listing = list({(client / "Documents").string()});
    ASSERT_TRUE(listing.ok) << listing.value.dump();
    EXPECT_EQ(listing.value.dump(), Json::parse(R"({"files": [{"path": ")" + (client / "Documents" / "2024" / "W2.pdf").string() +
                                                R"(", "relativePath": "Documents/2024/W2.pdf"}], "errors": [], "truncated": false})")
                                        .dump());
    EXPECT_EQ(list({}).value.dump(), R"({"files":[],"errors":[],"truncated":false})");
    EXPECT_EQ(list({(fixture.root() / "private").string()}).value, failure("A requested folder is outside the configured Drake roots."));
    EXPECT_EQ(list({(client / "gone").string()}).value, failure("A requested folder is outside the configured Drake roots."));
}

TEST_F(DrakeFiles, AResolveInBetweenMakesTheNextListingResolveAgain) {
    const std::vector<std::string> paths{(client / "Documents").string()};
    ASSERT_TRUE(list(paths).ok);
    const auto first = files->calls(FsOperation::Canonical);
    ASSERT_TRUE(list(paths).ok);
    const auto cached = files->calls(FsOperation::Canonical) - first;
    EXPECT_EQ(cached, 1u) << "only the requested folder";
    ok_value("resolve_drake_cabinet_roots", {{"taxYear", 2025}, {"manualRoots", manual}});
    const auto before = files->calls(FsOperation::Canonical);
    ASSERT_TRUE(list(paths).ok);
    EXPECT_GT(files->calls(FsOperation::Canonical) - before, cached) << "the roots were made canonical again";
}

TEST_F(DrakeFiles, ReadsADocumentAsBytes) {
    const auto answer = read(client / "Documents" / "2024" / "W2.pdf");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(platform::json_wire_text(answer.value), R"({"name":"W2.pdf","relativePath":"Documents/x","bytes":[37,80,68,70,32,87,50]})");
}

TEST_F(DrakeFiles, RefusesFilesOutsideTooLargeOrUnreadable) {
    EXPECT_EQ(read(client / "Documents" / "secret.pdf").value, failure("That file is outside the configured Drake roots."));
    EXPECT_EQ(read(fixture.root() / "private" / "secret.txt").value, failure("That file is outside the configured Drake roots."));

    cabinet::write_sparse_file(client / "big.pdf", dd::kMaxDocumentBytes + 1);
    EXPECT_EQ(read(client / "big.pdf").value, failure("That file is too large to import."));

    const fs::path w2 = client / "Documents" / "2024" / "W2.pdf";
    files->fail(FsOperation::OpenRead, w2, platform::FsError::permission_denied());
    EXPECT_EQ(read(w2).value, failure("Lumenook does not have permission to read that file."));
    files->fail(FsOperation::OpenRead, w2, platform::FsError::other("input/output error"));
    EXPECT_EQ(read(w2).value, failure("That file could not be read."));
}

// The page's own fetch of a cabinet file answers its bytes as they are after the command's roots
// check; whatever the command refuses, or a query it cannot read, is not found.
TEST_F(DrakeFiles, ThePagesFetchOfADocumentMakesTheCommandsChecks) {
    using Query = std::vector<std::pair<std::string, std::string>>;
    const auto fetch = [&](const Query& query) {
        return answer_page_fetch(host.app(), {"/host/drake-documents/file", query});
    };
    const std::string w2 = (client / "Documents" / "2024" / "W2.pdf").string();
    const auto answer = fetch({{"taxYear", "2025"}, {"path", w2}});
    ASSERT_EQ(answer.status, platform::PageFetchAnswer::Status::Ok);
    const std::string body(answer.body.begin(), answer.body.end());
    EXPECT_EQ(body, "%PDF W2");

    const fs::path extra = fixture.root() / "extra";
    const fs::path scanned = cabinet::add_archive_client(extra, "Roe, Sam (4321)", {"2024"}) / "2024" / "return.pdf";
    EXPECT_EQ(fetch({{"taxYear", "2025"}, {"path", scanned.string()}}).status, platform::PageFetchAnswer::Status::NotFound)
        << "a manual root the page does not name";
    EXPECT_EQ(fetch({{"taxYear", "2025"}, {"path", scanned.string()}, {"manualRoot", extra.string()}}).status,
              platform::PageFetchAnswer::Status::Ok)
        << "a manual root the page names";

    struct Case {
        const char* name;
        Query query;
    };
    const Case refused[] = {
        {"through a link", {{"taxYear", "2025"}, {"path", (client / "Documents" / "secret.pdf").string()}}},
        {"outside the roots", {{"taxYear", "2025"}, {"path", (fixture.root() / "private" / "secret.txt").string()}}},
        {"a manual root at the top", {{"taxYear", "2025"}, {"path", (fixture.root() / "private" / "secret.txt").string()}, {"manualRoot", "/"}}},
        {"no tax year", {{"path", w2}}},
        {"a tax year that is no number", {{"taxYear", "2025x"}, {"path", w2}}},
        {"two paths", {{"taxYear", "2025"}, {"path", w2}, {"path", w2}}},
        {"no path", {{"taxYear", "2025"}}},
    };
    for (const auto& c : refused) {
        const auto refusal = fetch(c.query);
        EXPECT_EQ(refusal.status, platform::PageFetchAnswer::Status::NotFound) << c.name;
        EXPECT_TRUE(refusal.body.empty()) << c.name;
    }
}

TEST_F(DrakeFiles, AManualRootAtTheTopOrAtHomeGrantsNoReads) {
    const fs::path home = fixture.root() / "home";
    cabinet::add_archive_client(home, "Doe, Jane (1234)", {"2024"});
    cabinet::write_file(home / "notes.txt", "private notes");
    files->set_home_folder(home);
    for (const std::string& root : {std::string("/"), home.string()}) {
        manual = {root};
        EXPECT_EQ(read(fixture.root() / "private" / "secret.txt").value, failure("That file is outside the configured Drake roots."))
            << root;
        EXPECT_EQ(read(home / "notes.txt").value, failure("That file is outside the configured Drake roots.")) << root;
        // Resolving still lists the root.
        const auto roots = ok_value("resolve_drake_cabinet_roots", {{"taxYear", 2025}, {"manualRoots", manual}});
        EXPECT_EQ(roots.back()["path"], root);
    }
}

}  // namespace
}  // namespace lumenook_desktop_lib::commands::drake_documents
