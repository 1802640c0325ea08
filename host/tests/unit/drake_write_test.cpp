// The Drake cabinet commands that write, as a page calls them through the dispatcher: new clients in
// a working cabinet built on disk (roster records, client folders, the backup) and year folders in an
// archive cabinet, with the file system behind the fault layer.
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <testing/drake_cabinet.hpp>

#include "commands/drake_documents.hpp"
#include "drake_documents/client_creation.hpp"
#include "drake_documents/roster.hpp"
#include "drake_documents/services.hpp"
#include "lib.hpp"
#include "platform/file_system_faults.hpp"
#include "state.hpp"
#include "support/files.hpp"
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

// Roster numbers whose differences are all distinct, so no offset but the true one gets two pairs.
const std::vector<cabinet::RosterRecordSpec> kRoster = {
    {"SMITH, JOHN", 100000007, ""}, {"BROWN, BOB", 200000011, ""}, {"GREEN, AL", 300000013, ""}, {"WHITE, WES", 411111119, ""}};

class DrakeWrites : public ::testing::Test {
protected:
    DrakeWrites() : host(build_command_table(), 4, /*blocking_threads=*/2) {
        host.app().manage(state);
        host.app().manage(std::make_shared<dd::CabinetServices>(dd::CabinetServices{files, drives}));
        files->set_app_data(fixture.root() / "roaming", fixture.root() / "local");
    }
    ~DrakeWrites() override { logging::set_sink(nullptr); }

    // A working cabinet on drive C whose folders follow its roster at `offset`.
    cabinet::WorkingCabinet trusted_cabinet(std::uint32_t offset = 0) {
        cabinet::WorkingCabinet drake(c / "DRAKE25");
        drake.write_roster(kRoster);
        for (const auto& record : kRoster) drake.add_client(record.number, offset);
        return drake;
    }
    static Json client(const std::string& id, const std::string& last, Json first, const std::string& ssn, Json email = nullptr) {
        return {{"requestId", id}, {"lastName", last}, {"firstName", std::move(first)}, {"ssn", ssn}, {"email", std::move(email)}};
    }
    platform::headless::InvokeAnswer create(Json clients, std::vector<std::string> manual = {}) {
        return host.call("create_drake_documents_clients", {{"taxYear", 2025}, {"manualRoots", manual}, {"clients", std::move(clients)}});
    }
    Json created(Json clients) {
        auto answer = create(std::move(clients));
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        return answer.value;
    }
    static Json made(const std::string& id, const std::string& last_four) {
        return {{"requestId", id}, {"created", true}, {"lastFour", last_four}, {"reason", nullptr}};
    }
    static Json refusal(const std::string& id, const std::string& reason) {
        return {{"requestId", id}, {"created", false}, {"lastFour", nullptr}, {"reason", reason}};
    }
    fs::path backups() const { return fixture.root() / "local" / "com.lumenook.desktop" / "drake-roster-backups"; }
    std::vector<fs::path> backup_files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (auto it = fs::directory_iterator(backups(), ec); !ec && it != fs::directory_iterator(); ++it) out.push_back(it->path());
        return out;
    }

    cabinet::CabinetFixture fixture;
    fs::path drives = fixture.substitute_drives();
    fs::path c = fixture.drive("drive-c");
    fs::path d = fixture.drive("drive-d");
    std::shared_ptr<platform::FaultyFileSystem> files = std::make_shared<platform::FaultyFileSystem>();
    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    DispatchHarness host;
};

TEST_F(DrakeWrites, CreatesClientsWithOneRecordAndOneFolderEachAfterOneBackup) {
    auto drake = trusted_cabinet();
    const std::string before = test_support::read_file(drake.roster_file());
    auto logs = LogCapture::install();
    const auto results = created({client("r1", " Doe ", " Jane ", "123-45-6789", " jane@example.com "),
                                  client("r2", "   ", "Jim", "111-22-3333"),
                                  client("r3", "Acme Holdings", nullptr, "000-00-0012")});
    EXPECT_EQ(results, (Json{made("r1", "6789"), refusal("r2", "A last name or business name is required."), made("r3", "0012")}));
    EXPECT_EQ(results[0].dump(), R"({"requestId":"r1","created":true,"lastFour":"6789","reason":null})") << "key order";

    const std::string after = test_support::read_file(drake.roster_file());
    ASSERT_EQ(after.size(), before.size() + 2 * dd::ROSTER_RECORD_LEN);
    EXPECT_EQ(after.substr(0, before.size()), before) << "records already there are never touched";
    const auto roster = dd::read_drake_roster(after);
    EXPECT_EQ(roster.at(123456789), (dd::DrakeRosterEntry{"Doe, Jane", "jane@example.com", U'I'}));
    EXPECT_EQ(roster.at(12), (dd::DrakeRosterEntry{"Acme Holdings", std::nullopt, U'I'}));
    EXPECT_TRUE(fs::is_directory(drake.root() / "DT" / "9" / "51DCB570" / "Documents"));
    EXPECT_TRUE(fs::is_directory(drake.root() / "DT" / "2" / dd::client_folder_name(12) / "Documents"));

    const auto copies = backup_files();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_TRUE(copies[0].filename().string().starts_with("NAME_NDX.") && copies[0].filename().string().ends_with(".bak"));
    EXPECT_EQ(test_support::read_file(copies[0]), before) << "the copy is the roster before the first change";
    EXPECT_FALSE(fs::exists(fixture.root() / "roaming")) << "names and SSNs stay off the roaming profile";

    const auto logged = logs->with_message("Created Drake Documents clients");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].target, kLogTarget);
    EXPECT_EQ(logged[0].field("requested"), "3");
    EXPECT_EQ(logged[0].field("created"), "2");
    EXPECT_EQ(logged[0].field("refused"), "1");
    EXPECT_EQ(logged[0].field("backed_up"), "true");
    for (const auto& e : logs->events()) {
        for (const auto& f : e.fields) EXPECT_EQ(f.value.find("6789"), std::string::npos) << e.message;
    }
}

TEST_F(DrakeWrites, FoldersFollowTheCabinetsOffset) {
    auto drake = trusted_cabinet(5'000);
    EXPECT_EQ(created({client("r1", "Doe", "Jane", "123 45 6789")}), (Json{made("r1", "6789")}));
    EXPECT_TRUE(fs::is_directory(drake.root() / "DT" / "9" / dd::client_folder_name(123456789 + 5'000) / "Documents"));
}

TEST_F(DrakeWrites, EachRequestIsCheckedOnItsOwn) {
    auto drake = trusted_cabinet();
    const std::string fifty(50, 'A');
    const auto results = created({
        client("digits10", "Doe", nullptr, "123-45-67890"),
        client("nodigit", "Doe", nullptr, "n/a"),
        client("zeroes", "Doe", nullptr, "000-00-0000"),
        client("known", "Doe", nullptr, "100-00-0007"),
        client("first", "Twin", "Tom", "555-55-5555"),
        client("again", "Twin", "Tim", "555555555"),
        client("dash", "-", nullptr, "666-66-6666"),
        client("long", fifty, "J", "777-77-7777"),
        client("cr", "Doe\rJane", nullptr, "777-77-7778"),
        client("lf", "Doe", "Ja\nne", "777-77-7779"),
        client("wide", "\u0141ukasz", nullptr, "777-77-7780"),
        client("mail", "Doe", nullptr, "777-77-7781", std::string(51, 'e')),
        client("exact", fifty, nullptr, "777-77-7782"),
    });
    EXPECT_EQ(results, (Json{
                           refusal("digits10", "An SSN or EIN has nine digits."),
                           refusal("nodigit", "An SSN or EIN is required to create a client."),
                           refusal("zeroes", "An SSN or EIN cannot be all zeroes."),
                           refusal("known", "Drake already has a client with that SSN or EIN \u2014 SMITH, JOHN."),
                           made("first", "5555"),
                           refusal("again", "Drake already has a client with that SSN or EIN \u2014 Twin, Tom."),
                           refusal("dash", "A last name or business name is required."),
                           refusal("long", "Drake holds at most 50 characters of a client's name."),
                           refusal("cr", "Drake cannot store one of the characters in that name."),
                           refusal("lf", "Drake cannot store one of the characters in that name."),
                           refusal("wide", "Drake cannot store one of the characters in that name."),
                           refusal("mail", "Drake holds at most 50 characters of an email address."),
                           made("exact", "7782"),
                       }));
    EXPECT_EQ(test_support::read_file(drake.roster_file()).size(), (kRoster.size() + 2) * dd::ROSTER_RECORD_LEN);
    EXPECT_FALSE(fs::exists(drake.root() / "DT" / "6" / dd::client_folder_name(666666666))) << "a refusal leaves no folder";
}

TEST_F(DrakeWrites, CabinetWideRefusalsLeaveEverythingAlone) {
    struct Case {
        std::string what;
        std::function<void(cabinet::WorkingCabinet&)> arrange;
        std::string reason;
    };
    const std::string naming =
        "This Drake cabinet's folder naming could not be worked out from the clients already in it, so a new client's "
        "folder would be unreadable.";
    const auto clients = [](cabinet::WorkingCabinet& drake, std::size_t matching, std::size_t others) {
        std::vector<cabinet::RosterRecordSpec> records(kRoster.begin(), kRoster.begin() + static_cast<long>(matching));
        drake.write_roster(records);
        for (const auto& record : records) drake.add_client(record.number, 0);
        for (std::size_t i = 0; i < others; ++i) drake.add_client(900000001 + static_cast<std::uint32_t>(i) * 7919, 12345);
    };
    const Case cases[] = {
        {"a roster of 1,000 bytes", [](auto& drake) { drake.write_roster(std::string(1000, ' ')); drake.add_client(1, 0); },
         "Drake's client roster is not in the expected format, so it was left alone."},
        {"one numbered folder", [&](auto& drake) { clients(drake, 1, 0); }, naming},
        {"two folders that agree", [&](auto& drake) { clients(drake, 2, 0); }, naming},
        {"three of four (0.75)", [&](auto& drake) { clients(drake, 3, 1); }, naming},
        {"no roster", [](auto& drake) { drake.add_client(1, 0); },
         "Drake's client roster could not be read at this location (not found)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(this->c / "DRAKE25");
        cabinet::WorkingCabinet drake(this->c / "DRAKE25");
        c.arrange(drake);
        const bool has_roster = fs::exists(drake.roster_file());
        const std::string before = has_roster ? test_support::read_file(drake.roster_file()) : "";
        EXPECT_EQ(created({client("a", "Doe", nullptr, "123456789"), client("b", "", nullptr, "")}),
                  (Json{refusal("a", c.reason), refusal("b", c.reason)}));
        if (has_roster) {
            EXPECT_EQ(test_support::read_file(drake.roster_file()), before);
        }
        EXPECT_TRUE(backup_files().empty());
        EXPECT_FALSE(fs::exists(drake.root() / "DT" / "9" / "51DCB570"));
    }

    // Four folders of five agree: enough to name a folder by.
    fs::remove_all(c / "DRAKE25");
    cabinet::WorkingCabinet drake(c / "DRAKE25");
    clients(drake, 4, 1);
    EXPECT_EQ(created({client("a", "Doe", nullptr, "123456789")}), (Json{made("a", "6789")}));
}

TEST_F(DrakeWrites, AFailedBackupStopsTheRestAndChangesNothing) {
    auto drake = trusted_cabinet();
    const std::string before = test_support::read_file(drake.roster_file());
    files->fail(FsOperation::CreateFolders, backups(), platform::FsError::permission_denied());
    const auto results = created({client("blank", "", nullptr, "123456789"), client("a", "Doe", nullptr, "123456789"),
                                  client("b", "Roe", nullptr, "987654321")});
    const std::string failed = "Drake's client roster could not be backed up first (permission denied), so nothing was created.";
    EXPECT_EQ(results, (Json{refusal("blank", "A last name or business name is required."), refusal("a", failed), refusal("b", failed)}));
    EXPECT_EQ(test_support::read_file(drake.roster_file()), before);
    EXPECT_FALSE(fs::exists(drake.root() / "DT" / "9" / "51DCB570"));
}

TEST_F(DrakeWrites, AFailedAppendKeepsTheFolderAndSaysSo) {
    auto drake = trusted_cabinet();
    files->fail(FsOperation::Append, drake.roster_file(), platform::FsError::permission_denied());
    EXPECT_EQ(created({client("a", "Doe", nullptr, "123456789")}),
              (Json{refusal("a", "The client's folder was created, but Drake's roster could not be updated (permission denied), "
                                 "so the client has no name yet.")}));
    EXPECT_TRUE(fs::is_directory(drake.root() / "DT" / "9" / "51DCB570" / "Documents"));
}

TEST_F(DrakeWrites, ARosterDrakeExtendedMeanwhileIsCheckedAgain) {
    auto drake = trusted_cabinet();
    // Drake adds the same client between the host's read and its append.
    files->before_next(FsOperation::CreateFolders, backups(), [&] {
        std::ofstream(drake.roster_file(), std::ios::binary | std::ios::app) << cabinet::roster_record({"DOE, JANE (DRAKE)", 123456789, ""});
    });
    EXPECT_EQ(created({client("a", "Doe", "Jane", "123456789"), client("b", "Roe", nullptr, "987654321")}),
              (Json{refusal("a", "Drake already has a client with that SSN or EIN \u2014 DOE, JANE (DRAKE)."), made("b", "4321")}));
    EXPECT_EQ(test_support::read_file(drake.roster_file()).size(), (kRoster.size() + 2) * dd::ROSTER_RECORD_LEN);
}

TEST_F(DrakeWrites, TwoCallsAtOnceAppendOneRecordForOneSsn) {
    auto drake = trusted_cabinet();
    // The first append waits until the second call has found the roster, so without the roster lock
    // both would have read it before either appended.
    files->before_next(FsOperation::Append, drake.roster_file(), [&] {
        for (int i = 0; i < 200 && files->calls(FsOperation::Canonical) < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    const Json args = {{"taxYear", 2025}, {"manualRoots", Json::array()}, {"clients", {client("x", "Doe", nullptr, "123456789")}}};
    auto first = host.start("create_drake_documents_clients", args);
    auto second = host.start("create_drake_documents_clients", args);
    const auto a = first.get(), b = second.get();
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.value[0]["created"].get<bool>() + b.value[0]["created"].get<bool>(), 1) << a.value.dump() << b.value.dump();
    EXPECT_EQ(test_support::read_file(drake.roster_file()).size(), (kRoster.size() + 1) * dd::ROSTER_RECORD_LEN);
}

// Two hosts, each with its own roster locks as two processes have, create the same client at once: the
// second one runs while the first holds the roster, between its check and its append. It cannot get in
// (the lock file beside the roster is held), waits its ten seconds and says so; a later call finds the
// first one's record.
TEST_F(DrakeWrites, TwoHostsAtOnceAppendOneRecordForOneSsn) {
    auto drake = trusted_cabinet();
    const dd::DriveSource sources{*files, drives};
    const fs::path backup_folder = fixture.root() / "backups";
    const std::vector<dd::CreateDrakeClientRequest> doe = {{"x", "Doe", std::nullopt, "123456789", std::nullopt}};
    dd::RosterLocks first_host, second_host;
    lumenook::common::ManualClock first_clock, second_clock;
    second_clock.set_auto_advance(true);  // its waits for the lock pass at once
    const auto second_start = second_clock.now();
    std::optional<dd::DrakeClientCreationOutcome> second;
    files->before_next(FsOperation::Append, drake.roster_file(), [&] {
        second = dd::create_drake_clients_task({sources, second_host, second_clock, backup_folder}, 2025, {}, doe);
    });
    const auto first = dd::create_drake_clients_task({sources, first_host, first_clock, backup_folder}, 2025, {}, doe);
    ASSERT_TRUE(first && second && *second);
    EXPECT_EQ(first->results, (std::vector<dd::DrakeClientCreationResult>{{"x", true, "6789", std::nullopt}}));
    EXPECT_EQ((*second)->results,
              (std::vector<dd::DrakeClientCreationResult>{{"x", false, std::nullopt, std::string(dd::kRosterBusyMessage)}}));
    EXPECT_GE(second_clock.now() - second_start, dd::kRosterLockWait);
    EXPECT_EQ(test_support::read_file(drake.roster_file()).size(), (kRoster.size() + 1) * dd::ROSTER_RECORD_LEN);

    const auto later = dd::create_drake_clients_task({sources, second_host, second_clock, backup_folder}, 2025, {}, doe);
    ASSERT_TRUE(later);
    ASSERT_EQ(later->results.size(), 1u);
    EXPECT_FALSE(later->results[0].created);
    EXPECT_EQ(later->results[0].reason, "Drake already has a client with that SSN or EIN \u2014 Doe.");
    EXPECT_EQ(test_support::read_file(drake.roster_file()).size(), (kRoster.size() + 1) * dd::ROSTER_RECORD_LEN);
}

// A roster Drake changed without changing its length (a client's record replaced by another) is read
// again before the append all the same.
TEST_F(DrakeWrites, ARosterRewrittenInPlaceIsCheckedAgain) {
    auto drake = trusted_cabinet();
    files->before_next(FsOperation::CreateFolders, backups(), [&] {
        auto content = test_support::read_file(drake.roster_file());
        const auto record = cabinet::roster_record({"DOE, JANE (DRAKE)", 123456789, ""});
        content.replace(content.size() - dd::ROSTER_RECORD_LEN, dd::ROSTER_RECORD_LEN, record);
        std::ofstream(drake.roster_file(), std::ios::binary | std::ios::trunc) << content;
    });
    EXPECT_EQ(created({client("a", "Doe", "Jane", "123456789")}),
              (Json{refusal("a", "Drake already has a client with that SSN or EIN \u2014 DOE, JANE (DRAKE).")}));
}

TEST_F(DrakeWrites, CommandLevelOutcomes) {
    auto logs = LogCapture::install();
    EXPECT_EQ(created(Json::array()), Json::array());
    EXPECT_EQ(files->calls(FsOperation::Metadata) + files->calls(FsOperation::List), 0u) << "nothing resolved";
    EXPECT_TRUE(logs->matching([](const auto& e) { return e.target == kLogTarget; }).empty());

    const auto none = create({client("a", "Doe", nullptr, "123456789")});
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.value, AppError::internal("No Drake 2025 installation was found on this machine, so there is nowhere to "
                                             "create a client.").wire());

    trusted_cabinet();
    files->set_app_data(fixture.root() / "roaming", std::nullopt);
    const auto no_folder = create({client("a", "Doe", nullptr, "123456789")});
    EXPECT_EQ(no_folder.value, AppError::internal("Drake's client roster could not be backed up, so nothing was created.").wire());
    EXPECT_EQ(logs->with_message("No app data directory for the roster backup").size(), 1u);

    EXPECT_FALSE(host.call("create_drake_documents_clients",
                           {{"taxYear", 2025}, {"manualRoots", Json::array()}, {"clients", {{{"requestId", "a"}}}}})
                     .ok)
        << "a client without its required keys is refused before the body runs";
}

TEST_F(DrakeWrites, BackupsKeepOnlyTheNewestTwenty) {
    auto drake = trusted_cabinet();
    for (int i = 0; i < 25; ++i) cabinet::write_file(backups() / ("NAME_NDX." + std::to_string(1000 + i) + ".bak"), "old");
    created({client("a", "Doe", nullptr, "123456789")});
    const auto copies = backup_files();
    EXPECT_EQ(copies.size(), dd::kKeptRosterBackups);
    EXPECT_FALSE(fs::exists(backups() / "NAME_NDX.1005.bak"));
    EXPECT_TRUE(fs::exists(backups() / "NAME_NDX.1006.bak"));
}

// ---- archive folders ----------------------------------------------------------------------------

class ArchiveWrites : public DrakeWrites {
protected:
    platform::headless::InvokeAnswer ensure(Json clients, Json archive_root = nullptr, std::vector<std::string> manual = {}) {
        return host.call("ensure_drake_documents_archive_folders",
                         {{"taxYear", 2025}, {"manualRoots", manual}, {"archiveRoot", std::move(archive_root)}, {"clients", std::move(clients)}});
    }
    static Json request(const std::string& id, const std::string& name, const std::string& identifier) {
        return {{"requestId", id}, {"name", name}, {"identifier", identifier}};
    }
    static Json ready(const std::string& id, const fs::path& folder, const std::string& last_four) {
        return {{"requestId", id}, {"created", true}, {"folderPath", folder.string()}, {"lastFour", last_four}, {"reason", nullptr}};
    }
    static Json refused(const std::string& id, const std::string& reason) {
        return {{"requestId", id}, {"created", false}, {"folderPath", nullptr}, {"lastFour", nullptr}, {"reason", reason}};
    }
    fs::path clients = c / "DRAKEDDM" / "CLIENTS";
};

TEST_F(ArchiveWrites, MakesYearFoldersByLetterAndReusesExistingClientFolders) {
    cabinet::add_archive_client(clients, "Old, Client (0001)", {"Tax/2024"});
    fs::create_directories(clients / "D" / "DOE, JANE (1234)");
    auto logs = LogCapture::install();
    const auto answer = ensure({request("jane", "Doe, Jane", " 1234 "), request("elan", "\u00E9lan", "1111"),
                                request("sharp", "\u00DFauer", "2222"), request("seven", "7-Eleven", "3333"),
                                request("new", "Roe, Rick", "4444"), request("twice", "Roe, Rick", "4444"),
                                request("three", "Doe", "123"), request("five", "Doe", "12345"), request("letter", "Doe", "12a4"),
                                request("slash", "Doe/Jane", "1234"), request("dashes", " - - ", "1234")});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    const std::string last_four = "An archive folder needs the last four digits of the SSN.";
    EXPECT_EQ(answer.value, (Json{ready("jane", clients / "D" / "DOE, JANE (1234)" / "Tax" / "2025", "1234"),
                                  ready("elan", clients / "\u00C9" / "\u00E9lan (1111)" / "Tax" / "2025", "1111"),
                                  ready("sharp", clients / "SS" / "\u00DFauer (2222)" / "Tax" / "2025", "2222"),
                                  ready("seven", clients / "7" / "7-Eleven (3333)" / "Tax" / "2025", "3333"),
                                  ready("new", clients / "R" / "Roe, Rick (4444)" / "Tax" / "2025", "4444"),
                                  ready("twice", clients / "R" / "Roe, Rick (4444)" / "Tax" / "2025", "4444"),
                                  refused("three", last_four), refused("five", last_four), refused("letter", last_four),
                                  refused("slash", "The client's name holds a character Windows cannot use in a folder name."),
                                  refused("dashes", "A last name or business name is required.")}));
    EXPECT_TRUE(fs::is_directory(clients / "D" / "DOE, JANE (1234)" / "Tax" / "2025"));
    EXPECT_FALSE(fs::exists(clients / "D" / "Doe, Jane (1234)")) << "the existing folder keeps its capitals";
    const auto logged = logs->with_message("Ensured Drake Documents archive folders");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].field("requested"), "11");
    EXPECT_EQ(logged[0].field("ready"), "6");
    EXPECT_EQ(logged[0].field("refused"), "5");
}

// Windows opens a device for a name whose part before the first dot is one, and drops a dot at a
// name's end: such a client folder would not be the one asked for. Neither is made.
TEST_F(ArchiveWrites, DeviceNamesAndTrailingDotsAreRefused) {
    cabinet::add_archive_client(clients, "Old, Client (0001)", {"Tax/2024"});
    const auto device = [](const std::string& stem) {
        return "Windows keeps the name \"" + stem + "\" for a device, so it cannot start a folder name. Add to the "
               "client's name or write it another way.";
    };
    const std::string dot = "Windows drops a dot or blank at the end of a folder name, so the client's name cannot "
                            "end with one. Remove it and try again.";
    const auto answer = ensure({request("con", "CON", "1234"), request("com1", "COM1.txt", "1234"),
                                request("lpt1", "lpt1", "1234"), request("nul", "Nul .tar", "1234"),
                                request("aux", "AUX", "1234"), request("com9", "COM9", "1234"),
                                request("super", "COM\u00b9", "1234"), request("trailing", "trailing.", "1234"),
                                request("com0", "COM0", "1234"), request("console", "Console", "1234"),
                                request("inner", "Con.Ed, Inc", "1234")});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, (Json{refused("con", device("CON")), refused("com1", device("COM1")),
                                  refused("lpt1", device("LPT1")), refused("nul", device("NUL")),
                                  refused("aux", device("AUX")), refused("com9", device("COM9")),
                                  refused("super", device("COM\u00b9")), refused("trailing", dot),
                                  ready("com0", clients / "C" / "COM0 (1234)" / "Tax" / "2025", "1234"),
                                  ready("console", clients / "C" / "Console (1234)" / "Tax" / "2025", "1234"),
                                  refused("inner", device("CON"))}));
    for (const char* made : {"CON (1234)", "COM1.txt (1234)", "trailing. (1234)"})
        EXPECT_FALSE(fs::exists(clients / "C" / made)) << made;
}

// A year folder the archive scan would not read back as a year ("Tax/-1") is made for no client.
TEST_F(ArchiveWrites, TaxYearsOutsideTheArchivesRangeAreRefused) {
    cabinet::add_archive_client(clients, "Old, Client (0001)", {"Tax/2024"});
    for (const std::int32_t year : {-1, 0, 1989, 2101, 2147483647}) {
        SCOPED_TRACE(year);
        const auto answer = host.call("ensure_drake_documents_archive_folders",
                                      {{"taxYear", year}, {"manualRoots", Json::array()}, {"archiveRoot", nullptr},
                                       {"clients", {request("a", "Doe, Jane", "1234")}}});
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_EQ(answer.value, (Json{refused("a", fmt::format("Drake Documents files tax years 1990 to 2100, and {} is "
                                                               "not one of them, so no archive folder was made. Choose "
                                                               "a tax year in that range.",
                                                               year))}));
    }
    EXPECT_FALSE(fs::exists(clients / "D"));
    for (const std::int32_t year : {1990, 2100}) {
        const auto answer = host.call("ensure_drake_documents_archive_folders",
                                      {{"taxYear", year}, {"manualRoots", Json::array()}, {"archiveRoot", nullptr},
                                       {"clients", {request("a", "Doe, Jane", "1234")}}});
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        EXPECT_TRUE(answer.value[0]["created"].get<bool>()) << year;
    }
}

TEST_F(ArchiveWrites, TheArchiveRootIsChosenCanonically) {
    cabinet::add_archive_client(clients, "Old, Client (0001)", {"Tax/2024"});
    cabinet::add_archive_client(d / "DRAKEDDM" / "CLIENTS", "Other, One (0002)", {"Tax/2024"});
    cabinet::make_link(d / "DRAKEDDM" / "CLIENTS", fixture.root() / "link-to-d");
    const Json one = {request("a", "Doe, Jane", "1234")};
    const auto folder_in = [](const fs::path& root) { return root / "D" / "Doe, Jane (1234)" / "Tax" / "2025"; };
    struct Case {
        Json archive_root;
        std::optional<fs::path> chosen;
    };
    const Case cases[] = {
        {(c / "DRAKEDDM").string(), clients},                              // the DRAKEDDM folder names its CLIENTS
        {clients.string() + "/", clients},                                 // a trailing separator
        {" " + (d / "DRAKEDDM" / "CLIENTS").string() + " ", d / "DRAKEDDM" / "CLIENTS"},
        {(fixture.root() / "link-to-d").string(), d / "DRAKEDDM" / "CLIENTS"},  // a link to the root
        {nullptr, std::nullopt},                                           // two roots and no choice
        {"  ", std::nullopt},
        {(c / "DRAKEDDM" / "CLIENTS" / "D").string(), std::nullopt},       // neither a root nor its parent
        {(fixture.root() / "missing").string(), std::nullopt},
    };
    const auto not_found = AppError::internal(std::string(kNoArchiveRootMessage)).wire();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive_root.dump());
        const auto answer = ensure(one, c.archive_root);
        if (c.chosen) {
            ASSERT_TRUE(answer.ok) << answer.value.dump();
            EXPECT_EQ(answer.value[0]["folderPath"], folder_in(*c.chosen).string());
        } else {
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.value, not_found);
        }
    }
}

TEST_F(ArchiveWrites, EmptyRequestsAndFolderFailures) {
    EXPECT_EQ(ensure(Json::array()).value, Json::array());
    EXPECT_EQ(files->calls(FsOperation::Metadata) + files->calls(FsOperation::List), 0u) << "nothing resolved";

    cabinet::add_archive_client(clients, "Old, Client (0001)", {"Tax/2024"});
    const fs::path year = clients / "D" / "Doe, Jane (1234)" / "Tax" / "2025";
    files->fail(FsOperation::CreateFolders, year, platform::FsError::permission_denied());
    EXPECT_EQ(ensure({request("a", "Doe, Jane", "1234")}).value,
              (Json{refused("a", "The client's archive folder could not be created (permission denied).")}));
}

}  // namespace
}  // namespace lumenook_desktop_lib::commands::drake_documents
