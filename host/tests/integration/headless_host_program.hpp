#pragma once
// The host program started headless as a test's child, with every folder it writes to inside one
// private home: its data, its profile (the drop folder), its keyring's runtime folder. The programs
// tests of Document Drop drive through the control channel start this way.
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/controlled_program.hpp"
#include "support/test_processes.hpp"

namespace lumenook_desktop_lib::test_support {

// The host program installed alone below `home`, whose runtime folder (the keyring's) is made private;
// answers the installed program.
inline std::filesystem::path install_headless_host(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "install");
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    return install_host_alone(home / "install");
}

inline std::unique_ptr<ControlledProgram> start_headless_host(const std::filesystem::path& exe,
                                                              const std::filesystem::path& home,
                                                              const std::string& backend) {
    const std::map<std::string, std::string> env{{"LOCALAPPDATA", (home / "local").string()},
                                                 {"APPDATA", (home / "roaming").string()},
                                                 {"USERPROFILE", (home / "profile").string()},
                                                 {"HOME", home.string()},
                                                 {"XDG_DATA_HOME", (home / "xdg").string()},
                                                 {"XDG_CONFIG_HOME", (home / "config").string()},
                                                 {"XDG_RUNTIME_DIR", (home / "run").string()},
                                                 {"LUMENOOK_DESKTOP_BACKEND", "headless"},
                                                 {"LUMENOOK_BACKEND_URL", backend},
                                                 {"LUMENOOK_WEB_APP_URL", ""},
                                                 {"LUMENOOK_WEB_DOMAINS", ""}};
    return std::make_unique<ControlledProgram>(exe, env, std::vector<std::string>{}, home);
}

}  // namespace lumenook_desktop_lib::test_support
