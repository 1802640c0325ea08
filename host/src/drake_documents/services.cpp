#include "drake_documents/services.hpp"

#include <cstdlib>

namespace lumenook_desktop_lib::drake_documents {

std::optional<std::filesystem::path> drive_base_from_environment() {
    const char* value = std::getenv(kDriveBaseVariable);
    if (!value) return std::nullopt;
    return platform::path_from_text(value);
}

CabinetServices& cabinet_services(AppHandle& app) {
    if (auto services = app.try_state<CabinetServices>()) return *services;
    app.manage(std::make_shared<CabinetServices>(CabinetServices{platform::make_file_system(), drive_base_from_environment()}));
    return app.state<CabinetServices>();  // ours, or the one another thread registered first
}

}  // namespace lumenook_desktop_lib::drake_documents
