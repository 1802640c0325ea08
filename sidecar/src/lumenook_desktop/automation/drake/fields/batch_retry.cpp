#include "lumenook_desktop/automation/drake/fields/batch_retry.hpp"

#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/disabled_fields.hpp"
#include "lumenook_desktop/automation/drake/fields/edit.hpp"
#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace {
const logging::Logger batch_retry_log{"lumenook_desktop.automation.drake.fields.batch_retry"};

using Verified = std::pair<std::string, std::string>;
}  // namespace

RetryBatchResult _verify_and_retry_edits(const DrakeDesktop& desktop, const std::vector<ResolvedFieldControl>& pending,
                                         const PassCallbacks& callbacks) {
    RetryBatchResult retry;
    for (const auto& target : pending) {
        const auto& field = target.field;
        if (paused(callbacks)) {
            retry.validation_pause_required = true;
            break;
        }
        const auto read_back = reading::read_field_value(target.control, "Edit");
        if (decisions::edit_write_committed_for(read_back, field.value)) {
            batch_retry_log.info("write_fields: verified mapping_id={} auto_id={} read_back_len={}", field.mapping_id, field.auto_id,
                                 character_count(read_back));
            retry.outcomes.push_back({field, "written"});
            continue;
        }
        batch_retry_log.info("write_fields: retrying blank mapping_id={} auto_id={} expected_len={} read_back_len={}",
                             field.mapping_id, field.auto_id, character_count(field.value), character_count(read_back));
        if (paused(callbacks)) {
            retry.validation_pause_required = true;
            break;
        }
        const auto started = desktop.clock()->now();
        const bool force = decisions::forces_commit(field.mapping_id);
        auto written = _call_with_stall_timeout<Verified>(
            desktop, desktop.write_guard(),
            [&desktop, target, force](const AbortCheck& aborted) {
                return _write_edit(desktop, target.control, target.field.value, aborted, force);
            },
            callbacks.edit_budget, callbacks.on_write_start);
        const auto elapsed = elapsed_ms_since(desktop, started);
        // The rewrite is this box's latest commit, recorded as its write returns.
        if (written || !written.error().stalled()) retry.commits.push_back({field.mapping_id, desktop.clock()->now()});
        if (written) {
            batch_retry_log.info("write_fields: retry verified mapping_id={} auto_id={} strategy={} expected_len={} read_back_len={} "
                                 "elapsed_ms={}",
                                 field.mapping_id, field.auto_id, written->first, character_count(field.value),
                                 character_count(written->second), elapsed);
            retry.outcomes.push_back({field, "written"});
            continue;
        }
        const auto& failure = written.error();
        if (failure.stalled()) {
            batch_retry_log.warning("write_fields: retry stalled mapping_id={} auto_id={} elapsed_ms={} error={}", field.mapping_id,
                                    field.auto_id, elapsed, failure.message);
            const auto verdict = verdict_for(callbacks, field, failure.event, target.control);
            if (verdict == FieldStallVerdict::PAUSE) {
                retry.validation_pause_required = true;
                break;
            }
            retry.outcomes.push_back(verdict == FieldStallVerdict::WRITTEN ? FieldOutcome{field, "written"}
                                                                          : FieldOutcome{field, "failed", failure.message});
            continue;
        }
        batch_retry_log.warning("write_fields: retry failed mapping_id={} auto_id={} elapsed_ms={} error={}", field.mapping_id,
                                field.auto_id, elapsed, failure.message);
        if (failure.kind == WriteFailure::Kind::disabled) {
            retry.outcomes.push_back({field, "failed", DISABLED_FIELD_ERROR});
            continue;
        }
        // The ladder is spent: one more look tells a value Drake took late from one it refused.
        const auto verdict = verdict_for(callbacks, field, nullptr, target.control);
        if (verdict == FieldStallVerdict::PAUSE) {
            retry.outcomes.push_back({field, "failed", failure.message});
            retry.validation_pause_required = true;
            break;
        }
        retry.outcomes.push_back(verdict == FieldStallVerdict::WRITTEN ? FieldOutcome{field, "written"}
                                                                      : FieldOutcome{field, "failed", failure.message});
    }
    return retry;
}

RetryBatchResult retry_pending_edits(const DrakeDesktop& desktop, const std::vector<ResolvedFieldControl>& pending,
                                     const PassCallbacks& callbacks) {
    return _verify_and_retry_edits(desktop, pending, callbacks);
}

DeferredFlushResult flush_deferred_non_edits(const DrakeDesktop& desktop,
                                             const std::vector<ResolvedFieldControl>& deferred,
                                             const PassCallbacks& callbacks) {
    DeferredFlushResult flush;
    const auto unwritten_from = [&](std::size_t first) {
        for (std::size_t k = first; k < deferred.size(); ++k) flush.unwritten.push_back(deferred[k].field);
    };
    for (std::size_t i = 0; i < deferred.size(); ++i) {
        const auto& target = deferred[i];
        const auto& field = target.field;
        if (paused(callbacks)) {
            flush.validation_pause_required = true;
            flush.pause_trigger_mapping_id = flush.last_committed_mapping_id;
            unwritten_from(i);
            return flush;
        }
        const auto started = desktop.clock()->now();
        auto written = timed_non_edit_write(desktop, target, callbacks);
        const auto elapsed = elapsed_ms_since(desktop, started);
        if (written) {
            flush.outcomes.push_back({field, *written});
            flush.last_committed_mapping_id = field.mapping_id;
            batch_retry_log.info("write_fields: deferred write mapping_id={} auto_id={} type={} elapsed_ms={}", field.mapping_id,
                                 field.auto_id, field.control_type, elapsed);
        } else if (written.error().stalled()) {
            const auto verdict = verdict_for(callbacks, field, written.error().event, target.control);
            if (verdict == FieldStallVerdict::PAUSE) {
                flush.validation_pause_required = true;
                flush.last_committed_mapping_id = field.mapping_id;
                flush.pause_trigger_mapping_id = field.mapping_id;
                unwritten_from(i + 1);
                return flush;
            }
            if (verdict == FieldStallVerdict::WRITTEN) {
                flush.outcomes.push_back({field, "written"});
                flush.last_committed_mapping_id = field.mapping_id;
            } else {
                flush.outcomes.push_back({field, "failed", written.error().message});
            }
        } else {
            flush.outcomes.push_back({field, "failed", failure_reason(written.error())});
        }
        if (paused(callbacks)) {
            flush.validation_pause_required = true;
            flush.pause_trigger_mapping_id = field.mapping_id;
            unwritten_from(i + 1);
            return flush;
        }
    }
    return flush;
}

}  // namespace lumenook_desktop::automation::drake::fields
