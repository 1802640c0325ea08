#pragma once
// What the Drake cabinet commands reach the disk through: the file system and the substitute drive
// folder named by LUMENOOK_DRAKE_DRIVE_BASE (set to any value, an empty one included, it replaces the
// system's drives). Registered once as a managed state of the application; tests register their own
// (a fault layer, a fixture's drive folder) before the first command runs. The roster locks travel
// with them, so every call that extends a roster meets the same lock.
#include <filesystem>
#include <memory>
#include <optional>

#include "app.hpp"
#include "drake_documents/roots.hpp"
#include "drake_documents/roster_locks.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::drake_documents {

inline constexpr const char* kDriveBaseVariable = "LUMENOOK_DRAKE_DRIVE_BASE";

struct CabinetServices {
    std::shared_ptr<platform::FileSystem> fs;
    std::optional<std::filesystem::path> drive_base;
    // Shared by every copy of these services: the host's one lock per roster.
    std::shared_ptr<RosterLocks> roster_locks = std::make_shared<RosterLocks>();

    DriveSource drives() const { return DriveSource{*fs, drive_base}; }
};

// The variable's value as a path when it is set, read now.
std::optional<std::filesystem::path> drive_base_from_environment();

// The registered services, or (on first use) the system's file system with the environment's drive
// base.
CabinetServices& cabinet_services(AppHandle& app);

}  // namespace lumenook_desktop_lib::drake_documents
