#include "lumenook_desktop/automation/drake/fields/batch.hpp"

#include <stdexcept>
#include <utility>

#include "lumenook_desktop/automation/drake/fields/controls.hpp"
#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/disabled_fields.hpp"
#include "lumenook_desktop/automation/drake/fields/edit.hpp"
#include "lumenook_desktop/automation/drake/fields/locate.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace {
const logging::Logger batch_log{"lumenook_desktop.automation.drake.fields.batch"};

// TAB posted to the text box that holds focus, under the edit budget: Drake takes the box's value as
// the focus leaves it, and is given a short settle to answer.
WriteResult<std::string> commit_text_box(const DrakeDesktop& desktop, const ResolvedFieldControl& target,
                                         const PassCallbacks& callbacks) {
    auto committed = _call_with_stall_timeout<std::string>(
        desktop, desktop.write_guard(),
        [&desktop, control = target.control](const AbortCheck&) {
            if (!focus_free::commit_by_tab(desktop, control)) throw std::runtime_error("the box could not be given TAB");
            return std::string("committed");
        },
        callbacks.edit_budget, callbacks.on_write_start);
    if (committed) settle(desktop, SHORT_SETTLE);
    return committed;
}
}  // namespace

bool paused(const PassCallbacks& callbacks) { return callbacks.pause_check && callbacks.pause_check(); }

std::string failure_reason(const WriteFailure& failure) {
    if (failure.kind == WriteFailure::Kind::disabled) return DISABLED_FIELD_ERROR;
    return failure.message;
}

FieldStallVerdict verdict_for(const PassCallbacks& callbacks, const ExecutableField& field, const CompletionEvent& event,
                              const Element& control) {
    return callbacks.on_stall ? callbacks.on_stall(field, event, control) : FieldStallVerdict::FAILED;
}

long long elapsed_ms_since(const DrakeDesktop& desktop, lumenook::common::SteadyTime start) {
    return static_cast<long long>(desktop.clock()->seconds_since(start) * 1000.0);
}

WriteResult<std::string> timed_non_edit_write(const DrakeDesktop& desktop, const ResolvedFieldControl& target,
                                              const PassCallbacks& callbacks) {
    auto written = _call_with_stall_timeout<std::string>(
        desktop, desktop.write_guard(),
        [&desktop, target](const AbortCheck& aborted) {
            return _write_non_edit_control(desktop, target.control, target.field, aborted);
        },
        _stall_budget_for(target.field.control_type, callbacks.edit_budget), callbacks.on_write_start);
    if (written) _settle_after_non_edit_write(desktop);
    return written;
}

WriteBatchPassResult write_fields_pass(const DrakeDesktop& desktop, const Element& window,
                                       const std::vector<ExecutableField>& fields, const PassCallbacks& callbacks) {
    WriteBatchPassResult pass;
    const auto index = _index_controls_by_aid(window);
    batch_log.info("write_fields: resolved control index controls={} fields={} stall_timeout_s={} non_edit_stall_timeout_s={}",
                   index.size(), fields.size(), seconds_text(callbacks.edit_budget),
                   seconds_text(_stall_budget_for("ComboBox", callbacks.edit_budget)));
    bool edit_seen = false;
    // The field written last whose box may still hold focus, its value not yet taken by Drake; for a
    // text box also the box, which the pass commits itself when nothing else will take the focus.
    std::optional<std::string> focused;
    std::optional<ResolvedFieldControl> focused_box;
    const auto commit_focused = [&](lumenook::common::SteadyTime at) {
        focused_box.reset();
        if (focused) pass.commits.push_back({*std::exchange(focused, std::nullopt), at});
    };
    // The look after a commit: a window holding Drake now stops the pass, and Drake's Help window is
    // the refusal of the field committed last.
    const auto stopped_at_commit = [&]() {
        if (!callbacks.dialog_check || pass.commits.empty()) return false;
        const auto seen = callbacks.dialog_check();
        if (seen == DialogSeen::none) return false;
        if (seen == DialogSeen::help_window) pass.refused_mapping_id = pass.commits.back().mapping_id;
        batch_log.info("write_fields: {} after committing mapping_id={}",
                       seen == DialogSeen::help_window ? "Drake's Help window" : "a dialog", pass.commits.back().mapping_id);
        pass.validation_pause_required = true;
        return true;
    };
    // Commits the text box that still holds focus, on its own; false when the pass must stop there.
    const auto commit_box_alone = [&]() {
        if (!focused_box) return true;
        const auto target = *focused_box;
        auto committed = commit_text_box(desktop, target, callbacks);
        if (!committed && committed.error().stalled()) {
            const auto verdict = verdict_for(callbacks, target.field, committed.error().event, target.control);
            if (verdict == FieldStallVerdict::PAUSE) {
                pass.validation_pause_required = true;
                return false;
            }
            if (verdict == FieldStallVerdict::WRITTEN) committed = std::string("committed");
        }
        if (!committed) {
            // Left as it is: the retry pass reads the box back and writes it again.
            batch_log.warning("write_fields: could not commit mapping_id={} auto_id={} error={}", target.field.mapping_id,
                              target.field.auto_id, committed.error().message);
            return true;
        }
        commit_focused(desktop.clock()->now());
        return !stopped_at_commit();
    };
    for (const auto& field : fields) {
        if (paused(callbacks)) {
            pass.validation_pause_required = true;
            break;
        }
        auto resolved = _resolve_field_control(index, field);
        if (auto* settled = std::get_if<FieldOutcome>(&resolved)) {
            pass.write_outcomes.push_back(std::move(*settled));
            continue;
        }
        const auto& target = std::get<ResolvedFieldControl>(resolved);
        if (paused(callbacks)) {
            pass.validation_pause_required = true;
            break;
        }
        const auto& type = field.control_type;
        const bool force = decisions::forces_commit(field.mapping_id);
        // Typed and committed with TAB in one write, which would commit the box before it as well.
        const bool commits_itself = type == "Edit" && is_special_edit_input(_normalize_edit_text(target.field.value), force);
        if (commits_itself && !commit_box_alone()) break;
        const auto started = desktop.clock()->now();
        const auto commits_before = pass.commits.size();
        WriteResult<std::string> written;
        if (type == "Edit") {
            edit_seen = true;
            // Taking focus for this box commits the one written before it.
            commit_focused(started);
            written = _call_with_stall_timeout<std::string>(
                desktop, desktop.write_guard(),
                [&desktop, target, force](const AbortCheck&) {
                    _write_edit_fast(desktop, target.control, target.field.value, force);
                    return std::string("written");
                },
                callbacks.edit_budget, callbacks.on_write_start);
            if (written) {
                pass.pending_edits.push_back(target);
                pass.last_committed_mapping_id = field.mapping_id;
                if (commits_itself) {
                    // Its TAB went out as the write returned; Drake is given a moment to answer it.
                    pass.commits.push_back({field.mapping_id, desktop.clock()->now()});
                    if (callbacks.dialog_check) settle(desktop, SHORT_SETTLE);
                } else {
                    focused = field.mapping_id;
                    focused_box = target;
                }
            }
        } else if (edit_seen) {
            pass.deferred_non_edits.push_back(target);
            batch_log.info("write_fields: deferred non-edit mapping_id={} auto_id={} type={}", field.mapping_id, field.auto_id,
                           type);
            continue;
        } else {
            commit_focused(started);
            written = timed_non_edit_write(desktop, target, callbacks);
            if (written) {
                pass.write_outcomes.push_back({field, *written});
                pass.last_committed_mapping_id = field.mapping_id;
                focused = field.mapping_id;
            }
        }
        const auto elapsed = elapsed_ms_since(desktop, started);
        if (written) {
            batch_log.info("write_fields: wrote mapping_id={} auto_id={} type={} elapsed_ms={}", field.mapping_id, field.auto_id,
                           type, elapsed);
            if (type == "Edit" && pass.commits.size() > commits_before && stopped_at_commit()) break;
            if (paused(callbacks)) {
                pass.validation_pause_required = true;
                break;
            }
            continue;
        }
        const auto& failure = written.error();
        if (failure.stalled()) {
            batch_log.warning("write_fields: stalled mapping_id={} auto_id={} type={} elapsed_ms={} error={}", field.mapping_id,
                              field.auto_id, type, elapsed, failure.message);
            const auto verdict = verdict_for(callbacks, target.field, failure.event, target.control);
            if (verdict == FieldStallVerdict::PAUSE) {
                pass.validation_pause_required = true;
                break;
            }
            if (verdict == FieldStallVerdict::WRITTEN) {
                pass.write_outcomes.push_back({field, "written"});
                pass.last_committed_mapping_id = field.mapping_id;
                focused = field.mapping_id;
            } else {
                pass.write_outcomes.push_back({field, "failed", failure.message});
            }
            continue;
        }
        const auto reason = failure_reason(failure);
        batch_log.warning("write_fields: failed write pass mapping_id={} auto_id={} type={} elapsed_ms={} error={}",
                          field.mapping_id, field.auto_id, type, elapsed, reason.empty() ? failure.type_name : reason);
        pass.write_outcomes.push_back({field, "failed", reason});
    }
    // Nothing after the box written last takes its focus: the pass commits it, so that Drake answers
    // for it now, on this form, and the read-backs that follow read what Drake took.
    if (!pass.validation_pause_required) {
        if (paused(callbacks))
            pass.validation_pause_required = true;
        else
            commit_box_alone();
    }
    batch_log.info("write_fields: write pass complete fields={} pending_edits={} deferred_non_edits={} validation_pause={}",
                   fields.size(), pass.pending_edits.size(), pass.deferred_non_edits.size(),
                   pass.validation_pause_required ? "True" : "False");
    return pass;
}

}  // namespace lumenook_desktop::automation::drake::fields
