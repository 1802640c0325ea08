#include "lumenook_desktop/automation/drake/fields/writing.hpp"

#include "lumenook_desktop/automation/drake/fields/batch_retry.hpp"
#include "lumenook_desktop/automation/drake/fields/controls.hpp"
#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/edit.hpp"
#include "lumenook_desktop/automation/drake/fields/locate.hpp"
#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace {
const logging::Logger writing_log{"lumenook_desktop.automation.drake.fields.writing"};
}

std::vector<FieldOutcome> write_fields(const DrakeDesktop& desktop, const Element& window,
                                       const std::vector<ExecutableField>& fields) {
    auto pass = write_fields_pass(desktop, window, fields);
    auto all = std::move(pass.write_outcomes);
    auto retry = retry_pending_edits(desktop, pass.pending_edits);
    all.insert(all.end(), retry.outcomes.begin(), retry.outcomes.end());
    auto flush = flush_deferred_non_edits(desktop, pass.deferred_non_edits);
    all.insert(all.end(), flush.outcomes.begin(), flush.outcomes.end());
    return all;
}

std::pair<std::string, std::optional<std::string>> write_field(const DrakeDesktop& desktop, const Element& window,
                                                               const ExecutableField& field,
                                                               const PassCallbacks& callbacks) {
    if (has_nothing_to_write(field)) {
        writing_log.info("write_field: skipped empty value mapping_id={} auto_id={}", field.mapping_id, field.auto_id);
        return {"skipped", std::nullopt};
    }
    writing_log.info("write_field: locating control mapping_id={} auto_id={} type={}", field.mapping_id, field.auto_id,
                     field.control_type);
    const auto control = _find_by_aid(window, field.auto_id);
    if (!control) {
        if (field.optional) {
            writing_log.info("write_field: skipped optional absent control mapping_id={} auto_id={}", field.mapping_id,
                             field.auto_id);
            return {"skipped", std::nullopt};
        }
        writing_log.warning("write_field: control not found mapping_id={} auto_id={}", field.mapping_id, field.auto_id);
        return {"failed", "Control not found: " + field.auto_id};
    }
    if (!INPUT_TYPES.contains(field.control_type)) {
        writing_log.warning("write_field: unsupported control type mapping_id={} auto_id={} type={}", field.mapping_id,
                            field.auto_id, field.control_type);
        return {"failed", "Unsupported control type: " + field.control_type};
    }
    std::optional<std::string> shown;
    if (decisions::should_skip_field(*control, field.control_type, field.override_if_filled, field.value, &shown)) {
        writing_log.info("write_field: skipped existing data mapping_id={} auto_id={} type={} current={} expected={}",
                         field.mapping_id, field.auto_id, field.control_type,
                         text_shape(reading::read_field_value(*control, field.control_type)), text_shape(field.value));
        return {"skipped", std::nullopt};
    }
    auto entry = entry_value(field, *control, shown);
    if (!entry) {
        writing_log.warning("write_field: refused value mapping_id={} auto_id={} type={} \u2014 {}", field.mapping_id,
                            field.auto_id, field.control_type, entry.error());
        return {"failed", entry.error()};
    }
    ExecutableField entered = field;
    entered.value = std::move(*entry);
    const bool edit = field.control_type == "Edit";
    const bool force = decisions::forces_commit(field.mapping_id);
    auto written = _call_with_stall_timeout<std::string>(
        desktop, desktop.write_guard(),
        [&desktop, target = *control, field = entered, edit, force](const AbortCheck& aborted) {
            if (!edit) return _write_non_edit_control(desktop, target, field, aborted);
            const auto [strategy, read_back] = _write_edit(desktop, target, field.value, aborted, force);
            writing_log.info("write_field: verified mapping_id={} auto_id={} type={} strategy={} expected_len={} read_back_len={}",
                             field.mapping_id, field.auto_id, field.control_type, strategy, character_count(field.value),
                             character_count(read_back));
            return std::string("written");
        },
        _stall_budget_for(field.control_type, callbacks.edit_budget), callbacks.on_write_start);
    if (written) {
        if (!edit) _settle_after_non_edit_write(desktop);
        writing_log.info("write_field: wrote mapping_id={} auto_id={} type={}", field.mapping_id, field.auto_id, field.control_type);
        return {*written, std::nullopt};
    }
    const auto& failure = written.error();
    if (failure.stalled()) {
        const auto verdict = verdict_for(callbacks, entered, failure.event, *control);
        if (verdict == FieldStallVerdict::WRITTEN) return {"written", std::nullopt};
        writing_log.warning("write_field: failed mapping_id={} auto_id={} type={} error={}", field.mapping_id, field.auto_id,
                            field.control_type, failure.message);
        return {"failed", failure.message};
    }
    const auto reason = failure_reason(failure);
    writing_log.warning("write_field: failed mapping_id={} auto_id={} type={} error={}", field.mapping_id, field.auto_id,
                        field.control_type, reason);
    return {"failed", reason};
}

}  // namespace lumenook_desktop::automation::drake::fields
