#include "lumenook_desktop/automation/drake/field_writer.hpp"

#include <algorithm>

#include "lumenook_desktop/automation/drake/dialogs/rules.hpp"
#include "lumenook_desktop/automation/drake/field_outcomes.hpp"
#include "lumenook_desktop/automation/drake/fields/batch_retry.hpp"
#include "lumenook_desktop/automation/drake/fields/disabled_fields.hpp"
#include "lumenook_desktop/automation/drake/fields/verify.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake {

namespace {
const logging::Logger field_writer_log{"lumenook_desktop.automation.drake.field_writer"};

const char* flag(bool value) { return value ? "True" : "False"; }

// The boxes of `pending` that `decided` holds no outcome for.
std::vector<fields::ResolvedFieldControl> undecided(const std::vector<fields::ResolvedFieldControl>& pending,
                                                    const std::vector<fields::FieldOutcome>& decided) {
    std::vector<fields::ResolvedFieldControl> out;
    for (const auto& target : pending) {
        const bool known = std::any_of(decided.begin(), decided.end(), [&](const fields::FieldOutcome& o) {
            return o.field.mapping_id == target.field.mapping_id && o.field.auto_id == target.field.auto_id;
        });
        if (!known) out.push_back(target);
    }
    return out;
}
}  // namespace

FieldWriter::FieldWriter(DrakeDesktopPtr desktop, std::shared_ptr<dialogs::PauseController> pause,
                         std::shared_ptr<PoisonedFieldLog> poisoned)
    : desktop_(std::move(desktop)), pause_(std::move(pause)), poisoned_(std::move(poisoned)) {}

void FieldWriter::track_write(const fields::CompletionEvent& event) {
    std::lock_guard lock(in_flight_);
    std::erase_if(pending_, [](const auto& e) { return fields::is_set(e); });
    if (event) pending_.push_back(event);
}

bool FieldWriter::has_pending() {
    std::lock_guard lock(in_flight_);
    std::erase_if(pending_, [](const auto& e) { return fields::is_set(e); });
    return !pending_.empty();
}

fields::FieldStallVerdict FieldWriter::_on_stall(FormResult& result, const contracts::ExecutableField& field,
                                                 const fields::CompletionEvent&, const Element& control) {
    field_writer_log.warning("FieldWriter: field write stalled mapping_id={} auto_id={}", field.mapping_id, field.auto_id);
    if (fields::value_is_committed(*desktop_, control, field) == true) {
        field_writer_log.warning("FieldWriter: slow field write completed mapping_id={} auto_id={} \u2014 value is in Drake, not pausing",
                                 field.mapping_id, field.auto_id);
        result.add_warning(field.mapping_id + " was written but took longer than its write budget");
        return fields::FieldStallVerdict::WRITTEN;
    }
    field_writer_log.warning("FieldWriter: pausing after field write stall mapping_id={} auto_id={}", field.mapping_id, field.auto_id);
    dialogs::mark_pause_raised(result, *desktop_->clock());
    if (poisoned_) poisoned_->poison(field.mapping_id);
    // The stalled field is the one refused: neither a Help window's blame nor the pass's pause flag
    // may charge the field written before it.
    result.rejected_mapping_id = field.mapping_id;
    if (pause_ && pause_->pause_if_watcher_signal(result, PAUSE_PHASE_POST_FIELD_WRITE))
        return fields::FieldStallVerdict::PAUSE;
    result.user_pause_required = true;
    result.pause_dialog = dialogs::canned_help_dialog(STALL_HELP_TEXT);
    result.pause_phase = PAUSE_PHASE_POST_FIELD_WRITE;
    return fields::FieldStallVerdict::PAUSE;
}

fields::PassCallbacks FieldWriter::callbacks_for(FormResult& result, std::optional<dialogs::BlockingDialog>& looked) {
    fields::DialogCheck dialog_check;
    if (pause_) {
        dialog_check = [pause = pause_, &looked] {
            looked = pause->live_dialog();
            if (!looked) return fields::DialogSeen::none;
            return looked->rule_id == dialogs::DATA_ENTRY_HELP_RULE_ID ? fields::DialogSeen::help_window
                                                                       : fields::DialogSeen::other;
        };
    }
    return fields::PassCallbacks{
        .edit_budget = fields::FIELD_WRITE_STALL_SECONDS,
        .on_stall = [this, &result](const contracts::ExecutableField& field, const fields::CompletionEvent& event,
                                    const Element& control) { return _on_stall(result, field, event, control); },
        .on_write_start = [this](const fields::CompletionEvent& event) { track_write(event); },
        .pause_check = pause_ ? pause_->pause_check() : fields::PauseCheck{},
        .dialog_check = std::move(dialog_check),
    };
}

bool FieldWriter::_pause_on_disabled_fields(const std::vector<fields::FieldOutcome>& outcomes, FormResult& result,
                                            const std::string& phase) {
    const auto sentence = fields::explain_disabled_fields(outcomes);
    if (!sentence) return false;
    field_writer_log.warning("FieldWriter: pausing on disabled fields \u2014 {}", *sentence);
    if (pause_) pause_->flag_validation_pause(result, phase, std::nullopt, *sentence);
    return true;
}

void FieldWriter::settle_unverified(const std::vector<fields::ResolvedFieldControl>& unverified, FormResult& result,
                                    PoisonedFieldLog& poisoned) {
    std::vector<fields::FieldOutcome> outcomes;
    for (const auto& target : unverified) {
        const auto& field = target.field;
        if (field.mapping_id == result.rejected_mapping_id) {
            outcomes.push_back({field, OUTCOME_FAILED, REFUSED_BY_DRAKE});
        } else if (fields::value_is_committed(*desktop_, target.control, field) == true) {
            outcomes.push_back({field, OUTCOME_WRITTEN});
        } else {
            outcomes.push_back({field, OUTCOME_FAILED, NOT_WRITTEN_AFTER_PAUSE});
        }
    }
    record_outcomes(result, outcomes, poisoned);
}

bool FieldWriter::fill_fields(const Element& window, const std::vector<contracts::ExecutableField>& fields,
                              std::stop_token cancel, FormResult& result) {
    if (cancel.stop_requested()) return false;
    const auto batch = poisoned_ ? poisoned_->drop(fields, result) : fields;
    std::optional<dialogs::BlockingDialog> looked;
    const auto callbacks = callbacks_for(result, looked);
    PoisonedFieldLog no_log;
    auto& poisoned = poisoned_ ? *poisoned_ : no_log;
    const auto holds_dialog = [&](const char* phase) { return pause_ && pause_->pause_if_watcher_signal(result, phase); };
    const auto flag_pause = [&](const char* phase, const std::optional<std::string>& trigger) {
        // A pause the stall handler raised is complete already.
        if (result.user_pause_required && result.rejected_mapping_id) return;
        if (pause_) {
            pause_->flag_validation_pause(result, phase, trigger);
        } else {
            result.user_pause_required = true;
            result.pause_phase = phase;
        }
    };

    const auto detected_at = [&] { return pause_ ? pause_->detected_at() : std::nullopt; };
    auto pass = fields::write_fields_pass(*desktop_, window, batch, callbacks);
    result.commits.insert(result.commits.end(), pass.commits.begin(), pass.commits.end());
    record_outcomes(result, pass.write_outcomes, poisoned);
    // A pause before the retry pass leaves every text box of the pass unread.
    const auto paused_before_retry = [&] {
        settle_unverified(pass.pending_edits, result, poisoned);
        return true;
    };
    if (_pause_on_disabled_fields(pass.write_outcomes, result, PAUSE_PHASE_POST_FIELD_WRITE)) return paused_before_retry();
    field_writer_log.info("FieldWriter: write pass complete count={} written={} skipped={} failed={} pending_edits={} "
                          "validation_pause={}",
                          batch.size(), result.fields_written, result.fields_skipped, result.fields_failed, pass.pending_edits.size(),
                          flag(pass.validation_pause_required));
    if (pass.validation_pause_required || result.user_pause_required) {
        // Drake refuses a value when its box loses focus: the refused field is the one whose commit the
        // pass's look found answered, else the one committed last before the watcher saw the window.
        // Another dialog the look found is no refusal.
        std::optional<std::string> refused = pass.refused_mapping_id;
        if (!refused && !(looked && looked->rule_id != dialogs::DATA_ENTRY_HELP_RULE_ID))
            refused = refused_field(result.commits, detected_at());
        if (looked && !result.pause_dialog) result.pause_dialog = looked;
        flag_pause(PAUSE_PHASE_POST_FIELD_WRITE, refused);
        return paused_before_retry();
    }
    if (holds_dialog(PAUSE_PHASE_POST_FIELD_WRITE)) return paused_before_retry();

    if (!pass.pending_edits.empty()) {
        const int failed_before = result.fields_failed;
        auto retry = fields::retry_pending_edits(*desktop_, pass.pending_edits, callbacks);
        result.commits.insert(result.commits.end(), retry.commits.begin(), retry.commits.end());
        record_outcomes(result, retry.outcomes, poisoned);
        const auto paused_in_retry = [&] {
            settle_unverified(undecided(pass.pending_edits, retry.outcomes), result, poisoned);
            return true;
        };
        if (_pause_on_disabled_fields(retry.outcomes, result, PAUSE_PHASE_POST_FIELD_WRITE)) return paused_in_retry();
        if (retry.validation_pause_required || result.user_pause_required) {
            flag_pause(PAUSE_PHASE_POST_FIELD_WRITE, refused_field(result.commits, detected_at()));
            return paused_in_retry();
        }
        if (holds_dialog(PAUSE_PHASE_POST_FIELD_WRITE)) return true;
        if (result.fields_failed > failed_before && pause_ &&
            pause_->pause_if_blocking_dialog(result, PAUSE_PHASE_POST_FIELD_WRITE))
            return true;
    }

    auto flush = fields::flush_deferred_non_edits(*desktop_, pass.deferred_non_edits, callbacks);
    record_outcomes(result, flush.outcomes, poisoned);
    if (_pause_on_disabled_fields(flush.outcomes, result, PAUSE_PHASE_POST_DEFERRED_WRITE)) return true;
    for (const auto& field : flush.unwritten) result.record(OUTCOME_FAILED, field.auto_id, NOT_WRITTEN_AFTER_PAUSE);
    if (flush.validation_pause_required || result.user_pause_required) {
        flag_pause(PAUSE_PHASE_POST_DEFERRED_WRITE, flush.pause_trigger_mapping_id);
        return true;
    }
    if (holds_dialog(PAUSE_PHASE_POST_DEFERRED_WRITE)) return true;
    if (cancel.stop_requested()) {
        field_writer_log.info("FieldWriter: cancel pending after field batch count={} written={} skipped={} failed={}", batch.size(),
                              result.fields_written, result.fields_skipped, result.fields_failed);
        return false;
    }
    field_writer_log.info("FieldWriter: field batch complete count={} written={} skipped={} failed={}", batch.size(),
                          result.fields_written, result.fields_skipped, result.fields_failed);
    return false;
}

}  // namespace lumenook_desktop::automation::drake
