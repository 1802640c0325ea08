#pragma once
// The records the field writer and its passes hand each other: the outcome of one field, a field
// resolved to its live control, the results of the three passes, the verdict on a stalled write, and
// a write's failure as a value (failed outright, refused because Drake has the control disabled,
// abandoned after its budget, or stalled). Plain data; the writers below raise, and the timed call
// turns what they raised into a `WriteFailure`.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include <common/clock.hpp>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::fields {

using contracts::ExecutableField;

// Set once the write it belongs to has returned; null is a write that is already over.
using CompletionEvent = std::shared_ptr<const timed_call::Call>;
inline bool is_set(const CompletionEvent& event) { return !event || event->done(); }

enum class FieldStallVerdict { PAUSE, WRITTEN, FAILED };
const char* verdict_word(FieldStallVerdict verdict);

// One field a pass decided: "written", "skipped" or "failed", and the detail (the reason of a
// failure, the value a skipped control already held, else nothing).
struct FieldOutcome {
    ExecutableField field;
    std::string outcome;
    std::optional<std::string> detail{};
};

struct ResolvedFieldControl {
    ExecutableField field;
    Element control;
};

using drake::FieldCommit;
using drake::refused_field;

struct WriteBatchPassResult {
    std::vector<FieldOutcome> write_outcomes{};
    std::vector<ResolvedFieldControl> pending_edits{};
    std::vector<ResolvedFieldControl> deferred_non_edits{};
    bool validation_pause_required = false;
    std::optional<std::string> last_committed_mapping_id{};
    std::vector<FieldCommit> commits{};  // in the order Drake took them
    // The field whose commit the pass's own look after it found answered by Drake's Help window.
    std::optional<std::string> refused_mapping_id{};
};

struct RetryBatchResult {
    std::vector<FieldOutcome> outcomes{};
    bool validation_pause_required = false;
    std::vector<FieldCommit> commits{};  // each rewritten field, as its write returned
};

struct DeferredFlushResult {
    std::vector<FieldOutcome> outcomes{};
    std::vector<ExecutableField> unwritten{};
    bool validation_pause_required = false;
    std::optional<std::string> last_committed_mapping_id{};
    std::optional<std::string> pause_trigger_mapping_id{};
};

// First words of a drop-down write that left no matching selection; the outcomes read them back as a
// list miss.
inline constexpr const char* NO_MATCHING_ITEM = "ComboBox did not select an item for";
inline constexpr const char* FIELD_WRITE_ABORTED_MESSAGE = "Field write was abandoned after exceeding its stall timeout";

// Raised inside a writer that notices its parent gave up on it.
class FieldWriteAbortedError : public std::runtime_error {
public:
    FieldWriteAbortedError() : std::runtime_error(FIELD_WRITE_ABORTED_MESSAGE) {}
};

// A writer's failure carried out of its thread. `stale`: the control, or Drake behind it, is gone
// (a stale HRESULT); it never reaches a field's outcome (the timed call raises it as StaleMenuError).
struct WriteFailure {
    enum class Kind { failed, disabled, aborted, stalled, stale };
    Kind kind = Kind::failed;
    std::string message{};
    // The still-running write, for a stall.
    CompletionEvent event{};
    // The failure's kind as a log names it when its text is empty.
    std::string type_name{};

    bool stalled() const { return kind == Kind::stalled; }
};
template <class T>
using WriteResult = tl::expected<T, WriteFailure>;

// Callbacks between the writer and its passes.
using StallHandler =
    std::function<FieldStallVerdict(const ExecutableField& field, const CompletionEvent& event, const Element& control)>;
using WriteStartHook = std::function<void(const CompletionEvent& event)>;
using PauseCheck = std::function<bool()>;
// A look, made now, for a window holding Drake: none, Drake's Help window (a refused value), or another.
enum class DialogSeen { none, help_window, other };
using DialogCheck = std::function<DialogSeen()>;
using AbortCheck = std::function<bool()>;

}  // namespace lumenook_desktop::automation::drake::fields
