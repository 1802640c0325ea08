#include "lumenook_desktop/contracts/rows.hpp"

namespace lumenook_desktop::contracts {

const std::vector<std::string>& row_actions() {
    static const std::vector<std::string> v{"open_existing", "create_new"};
    return v;
}
const std::vector<std::string>& detail_field_kinds() {
    static const std::vector<std::string> v{"id", "name", "date", "other"};
    return v;
}
const std::vector<std::string>& detail_match_tiers() {
    static const std::vector<std::string> v{"id", "name", "account", "id_changed", "local"};
    return v;
}

std::optional<DesktopDetailMatch> DesktopDetailDecision::match_for(std::string_view data_id) const {
    for (const auto& m : matches) {
        if (m.data_id == data_id) return m;
    }
    return std::nullopt;
}

}  // namespace lumenook_desktop::contracts
