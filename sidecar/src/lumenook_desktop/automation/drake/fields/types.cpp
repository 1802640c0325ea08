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

}  // namespace lumenook_desktop::automation::drake::fields
