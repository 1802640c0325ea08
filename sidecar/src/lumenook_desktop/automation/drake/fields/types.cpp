#include "lumenook_desktop/automation/drake/fields/types.hpp"

namespace lumenook_desktop::automation::drake::fields {

const char* decision_word(FieldWriteDecision decision) {
    switch (decision) {
        case FieldWriteDecision::WRITE: return "write";
        case FieldWriteDecision::SKIP_ALREADY_CORRECT: return "skip_already_correct";
        case FieldWriteDecision::SKIP_CONFLICTING: return "skip_conflicting";
    }
    return "write";
}

const char* verdict_word(FieldStallVerdict verdict) {
    switch (verdict) {
        case FieldStallVerdict::PAUSE: return "pause";
        case FieldStallVerdict::WRITTEN: return "written";
        case FieldStallVerdict::FAILED: return "failed";
    }
    return "failed";
}

}  // namespace lumenook_desktop::automation::drake::fields
