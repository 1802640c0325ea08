#include <functional>

#include <nlohmann/json.hpp>

#include "lumenook_desktop/automation/drake/environment.hpp"
#include "simulated_drake.hpp"
#include "simulator/system.hpp"

namespace environment_snapshot_test {

using namespace sidecar_test;
namespace environment = drake::environment;
using nlohmann::ordered_json;
using sim::SystemModel;

// Drake on a simulated machine that answers the system seam.
struct Machine {
    std::shared_ptr<lumenook::common::ManualClock> clock = std::make_shared<lumenook::common::ManualClock>();
    std::shared_ptr<sim::Desktop> desktop = sim::Desktop::create(clock);
    sim::drake_tax::DrakeTax drake{desktop};
    std::shared_ptr<sim::SimulatedSystem> system;
    drake::DrakeDesktopPtr seams;

    explicit Machine(bool drake_running = true, const std::function<void(SystemModel&)>& change = {}) {
        clock->set_auto_advance(true);
        auto model = sim::default_system(drake.pid());
        if (change) change(model);
        system = std::make_shared<sim::SimulatedSystem>(std::move(model));
        if (drake_running) drake.launch();
        seams = std::make_shared<drake::DrakeDesktop>(drake::DesktopSeams{
            .automation = desktop->automation(), .win32 = desktop->win32(), .sys = system, .clock = clock});
    }
    ordered_json snapshot() const { return environment::snapshot(*seams); }
};

const char* kMembers[] = {"drake", "drives", "session", "screen", "profile"};

TEST(EnvironmentSnapshot, WithoutASystemToAskItNamesThePlatformOnly) {
    const drake::DrakeDesktop bare{drake::DesktopSeams{}};
#ifdef _WIN32
    const char* const this_platform = "windows";
#else
    const char* const this_platform = "linux";
#endif
    EXPECT_EQ(environment::snapshot(bare), (ordered_json{{"platform", this_platform}}));
}

TEST(EnvironmentSnapshot, DrakeNotRunningLeavesTheOtherFourMembersFilled) {
    Machine m(/*drake_running=*/false);
    const auto snap = m.snapshot();
    std::vector<std::string> keys;
    for (const auto& [key, value] : snap.items()) keys.push_back(key);
    EXPECT_EQ(keys, std::vector<std::string>(std::begin(kMembers), std::end(kMembers)));
    EXPECT_EQ(snap["drake"], (ordered_json{{"running", false}}));
    EXPECT_EQ(snap["drives"], (ordered_json{{"C:", "local"}}));
    EXPECT_EQ(snap["session"]["session_id"], 1);
    EXPECT_EQ(snap["screen"]["primary"], ordered_json::array({1920, 1080}));
    EXPECT_EQ(snap["profile"]["userprofile"], "C:\\Users\\preparer");
}

TEST(EnvironmentSnapshot, ARunningDrakeIsDescribedWithItsTitlesMasked) {
    Machine m;
    m.drake.open_return("DOE, JANE", {}, {}, "123-45-6789");
    m.drake.main_window()->minimized = true;
    m.desktop->set_foreground(m.drake.data_entry_window()->hwnd);
    const auto snap = m.snapshot();
    const auto& d = snap["drake"];
    EXPECT_EQ(d["running"], true);
    EXPECT_EQ(d["exe"], "C:\\Drake25\\DRAKE25.exe");
    EXPECT_EQ(d["exe_drive_unc"], nullptr);
    EXPECT_EQ(d["foreground"], true);
    EXPECT_EQ(d["minimized"], true);
    ASSERT_TRUE(d["windows"].is_array());
    const auto line = snap.dump();
    EXPECT_NE(line.find("Drake 2025 Tax Software"), std::string::npos);
    EXPECT_NE(line.find("6789"), std::string::npos);
    EXPECT_EQ(line.find("DOE"), std::string::npos);
    EXPECT_EQ(line.find("123-45"), std::string::npos);
    EXPECT_EQ(m.system->open_handles(), 0);
}

// The edge cases of the probes, each on a machine changed in one way: the member named by the pointer
// answers the value, and the rest of the snapshot is still filled.
TEST(EnvironmentSnapshot, EachProbeAnswersForItselfOnAChangedMachine) {
    struct Case {
        const char* name;
        std::function<void(SystemModel&)> change;
        const char* pointer;
        ordered_json expected;
    };
    const auto network = [](char letter, std::optional<std::string> target) {
        return sim::SimulatedDrive{letter, platform::sys::DRIVE_REMOTE, std::move(target)};
    };
    const auto drake_image = [](std::string path) {
        return [path](SystemModel& m) {
            for (auto& [pid, image] : m.process_images) image = path;
        };
    };
    const Case cases[] = {
        {"network drive without a readable target", [&](SystemModel& m) { m.drives.push_back(network('Z', std::nullopt)); },
         "/drives/Z:", "network"},
        {"network drive with its target", [&](SystemModel& m) { m.drives.push_back(network('Y', "\\\\srv\\tax")); },
         "/drives/Y:", "network \\\\srv\\tax"},
        {"other drive types",
         [](SystemModel& m) {
             m.drives = {{'A', platform::sys::DRIVE_REMOVABLE, {}}, {'D', platform::sys::DRIVE_CDROM, {}},
                         {'R', platform::sys::DRIVE_RAMDISK, {}}, {'X', platform::sys::DRIVE_NO_ROOT_DIR, {}}};
         },
         "/drives", ordered_json{{"A:", "removable"}, {"D:", "cdrom"}, {"R:", "ramdisk"}, {"X:", "unknown"}}},
        {"Drake on a mapped drive",
         [&](SystemModel& m) {
             m.drives.push_back(network('Y', "\\\\srv\\tax"));
             drake_image("Y:\\Drake25\\DRAKE25.exe")(m);
         },
         "/drake/exe_drive_unc", "\\\\srv\\tax"},
        {"Drake on a mapped drive whose server is away",
         [&](SystemModel& m) {
             m.drives.push_back(network('Z', std::nullopt));
             drake_image("Z:\\Drake25\\DRAKE25.exe")(m);
         },
         "/drake/exe_drive_unc", "error: WNetGetConnection 1201"},
        {"Drake started from a share", drake_image("\\\\srv\\tax\\DRAKE25.exe"), "/drake/exe_drive_unc", nullptr},
        {"Drake's process cannot be opened", [](SystemModel& m) { m.protected_processes.insert(sim::drake_tax::DEFAULT_PID); },
         "/drake/exe", "error: OpenProcess 5"},
        {"a failing DPI call", [](SystemModel& m) { m.dpi_fails = true; }, "/screen",
         ordered_json{{"primary", {1920, 1080}}, {"virtual", {1920, 1080}}, {"monitors", 1},
                      {"system_dpi", "error: GetDpiForSystem 127"}, {"process_dpi_aware", true}}},
        {"LOCALAPPDATA unset", [](SystemModel& m) { m.environment.erase("LOCALAPPDATA"); }, "/profile/localappdata", nullptr},
        {"LOCALAPPDATA unset: nothing to write", [](SystemModel& m) { m.environment.erase("LOCALAPPDATA"); },
         "/profile/localappdata_write", "unset"},
        {"a folder nobody may write in",
         [](SystemModel& m) { m.read_only_folders.insert("C:\\Users\\preparer\\AppData\\Local"); },
         "/profile/localappdata_write", "error: SHCreateDirectoryEx 5"},
        {"a locked workstation", [](SystemModel& m) { m.desktop_locked = true; }, "/session/input_desktop",
         "unavailable (locked or secure desktop)"},
        {"a remote session",
         [](SystemModel& m) {
             m.remote_session = true;
             m.environment["SESSIONNAME"] = "RDP-Tcp#3";
             m.environment["CLIENTNAME"] = "FRONT-DESK";
         },
         "/session",
         ordered_json{{"session_id", 1}, {"session_name", "RDP-Tcp#3"}, {"remote", true}, {"client_name", "FRONT-DESK"},
                      {"input_desktop", "Default"}, {"explorer_shell", false}}},
        {"a temporary mandatory profile",
         [](SystemModel& m) {
             m.environment["USERPROFILE"] = "C:\\Users\\TEMP.OFFICE";
             m.files.insert("C:\\Users\\TEMP.OFFICE\\NTUSER.MAN");
         },
         "/profile", ordered_json{{"userprofile", "C:\\Users\\TEMP.OFFICE"}, {"desktop", "C:\\Users\\TEMP.OFFICE\\Desktop"},
                                  {"mandatory", true}, {"temp_or_default", true},
                                  {"localappdata", "C:\\Users\\preparer\\AppData\\Local"},
                                  {"localappdata_write", "writable"}}},
        {"no Desktop in the user's shell folders", [](SystemModel& m) { m.registry.clear(); }, "/profile/desktop",
         "error: RegGetValue 2"},
    };
    for (const auto& c : cases) {
        Machine m(true, c.change);
        const auto snap = m.snapshot();
        EXPECT_EQ(snap.at(ordered_json::json_pointer(c.pointer)), c.expected) << c.name << ": " << snap.dump();
        for (const char* member : kMembers) EXPECT_TRUE(snap.at(member).is_object()) << c.name << " " << member;
        EXPECT_EQ(m.system->open_handles(), 0) << c.name;
    }
}

TEST(EnvironmentSnapshot, TheWritabilityProbeLeavesOnlyTheProductFolderBehind) {
    Machine m(true, [](SystemModel& model) { model.environment["LOCALAPPDATA"] = "C:\\Users\\preparer\\AppData\\Local\\"; });
    EXPECT_EQ(m.snapshot()["profile"]["localappdata_write"], "writable");
    EXPECT_TRUE(m.system->PathExists("C:\\Users\\preparer\\AppData\\Local\\Lumenook Desktop"));
    EXPECT_TRUE(m.system->model().files.empty());
    // Run again over the folder made the first time.
    EXPECT_EQ(m.snapshot()["profile"]["localappdata_write"], "writable");
}

TEST(EnvironmentSnapshot, TheShellIsSeenByTheProgramManagerWindow) {
    Machine m;
    m.desktop->add(nullptr, sim::Node{.name = "Program Manager", .class_name = "Progman", .control_type = "Window",
                                      .pid = 900, .is_window = true, .rect = {0, 0, 1920, 1080}});
    EXPECT_EQ(m.snapshot()["session"]["explorer_shell"], true);
}

TEST(EnvironmentSnapshot, TheLogLineIsOneLineOfJsonAfterItsPrefix) {
    Machine m;
    m.drake.open_return("DOE, JANE", {}, {}, "123-45-6789");
    LogCapture logs;
    environment::log_snapshot(*m.seams);
    const auto text = logs.take();
    ASSERT_EQ(count_of(text, "INFO environment: "), 1) << text;
    const auto json_text = text.substr(text.find("environment: ") + 13, text.find('\n') - text.find("environment: ") - 13);
    EXPECT_EQ(ordered_json::parse(json_text), m.snapshot());
    EXPECT_EQ(text.find("DOE"), std::string::npos);
}

}  // namespace environment_snapshot_test
