#pragma once
// One mutex per roster file, host-wide: a call that extends a roster holds its roster's mutex from
// reading the file to its last append, so two calls never both pass the duplicate check for the same
// SSN. Rosters are told apart by their canonical paths.
//
// Threading: any thread; the registry's own mutex is held only to find or make an entry. Entries are
// never removed (a host knows a handful of cabinets).
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace lumenook_desktop_lib::drake_documents {

class RosterLocks {
public:
    // The mutex of the roster at `canonical_roster` (the same object for the same path).
    std::shared_ptr<std::mutex> lock_for(const std::filesystem::path& canonical_roster) {
        std::lock_guard lock(mu_);
        auto& entry = locks_[canonical_roster];
        if (!entry) entry = std::make_shared<std::mutex>();
        return entry;
    }

private:
    std::mutex mu_;
    std::map<std::filesystem::path, std::shared_ptr<std::mutex>> locks_;
};

}  // namespace lumenook_desktop_lib::drake_documents
