#include "lumenook_desktop/automation/drake/fields/types.hpp"

namespace lumenook_desktop::automation::drake::fields {

const char* verdict_word(FieldStallVerdict verdict) {
    switch (verdict) {
        case FieldStallVerdict::PAUSE: return "pause";
        case FieldStallVerdict::WRITTEN: return "written";
        case FieldStallVerdict::FAILED: return "failed";
    }
    return "failed";
}

std::optional<std::string> refused_field(const std::vector<FieldCommit>& commits,
                                         const std::optional<lumenook::common::SteadyTime>& seen_at,
                                         const std::optional<std::string>& fallback) {
    if (!seen_at) return fallback;
    for (auto it = commits.rbegin(); it != commits.rend(); ++it)
        if (it->at <= *seen_at) return it->mapping_id;
    return std::nullopt;
}

}  // namespace lumenook_desktop::automation::drake::fields
