#include "lumenook_desktop/automation/drake/fields/batch.hpp"

#include <utility>

#include "lumenook_desktop/automation/drake/fields/controls.hpp"
#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/disabled_fields.hpp"
#include "lumenook_desktop/automation/drake/fields/edit.hpp"
#include "lumenook_desktop/automation/drake/fields/locate.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace {
const logging::Logger batch_log{"lumenook_desktop.automation.drake.fields.batch"};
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
    // The field written last whose box may still hold focus, its value not yet taken by Drake.
    std::optional<std::string> focused;
    const auto commit_focused = [&](lumenook::common::SteadyTime at) {
        if (focused) pass.commits.push_back({*std::exchange(focused, std::nullopt), at});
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
        const auto started = desktop.clock()->now();
        const auto& type = field.control_type;
        WriteResult<std::string> written;
        if (type == "Edit") {
            edit_seen = true;
            // Taking focus for this box commits the one written before it.
            commit_focused(started);
            const bool force = decisions::forces_commit(field.mapping_id);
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
                if (is_special_edit_input(_normalize_edit_text(target.field.value), force))
                    pass.commits.push_back({field.mapping_id, started});
                else
                    focused = field.mapping_id;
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
    batch_log.info("write_fields: write pass complete fields={} pending_edits={} deferred_non_edits={} validation_pause={}",
                   fields.size(), pass.pending_edits.size(), pass.deferred_non_edits.size(),
                   pass.validation_pause_required ? "True" : "False");
    return pass;
}

}  // namespace lumenook_desktop::automation::drake::fields
