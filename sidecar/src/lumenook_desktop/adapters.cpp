#include "lumenook_desktop/adapters.hpp"

#include <algorithm>

namespace lumenook_desktop::adapters {

AdapterRegistry::AdapterRegistry(AdapterFactory drake_desktop, AdapterFactory drake_documents) {
    entries_.emplace_back(std::string(DRAKE_DESKTOP), std::move(drake_desktop));
    entries_.emplace_back(std::string(DRAKE_DOCUMENTS), std::move(drake_documents));
}

bool AdapterRegistry::contains(std::string_view platform) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == platform; });
}

std::unique_ptr<PlatformAdapter> AdapterRegistry::create(std::string_view platform) const {
    for (const auto& [name, factory] : entries_) {
        if (name == platform) return factory ? factory() : nullptr;
    }
    return nullptr;
}

std::vector<std::string> AdapterRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

}  // namespace lumenook_desktop::adapters
