#include "lumenook_desktop/automation/drake/grid/detail_page.hpp"

#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/edit.hpp"
#include "lumenook_desktop/automation/drake/fields/locate.hpp"
#include "lumenook_desktop/automation/drake/fields/stall.hpp"
#include "lumenook_desktop/automation/drake/grid/aids.hpp"
#include "lumenook_desktop/automation/drake/grid/log.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"

namespace lumenook_desktop::automation::drake::grid {

namespace uia = platform::uia;
namespace decisions = fields::decisions;
using contracts::ExecutableField;

namespace {

void log_field(const char* outcome, const ExecutableField& field) {
    log.info("_write_detail_fields: {} mapping_id={} auto_id={}", outcome, field.mapping_id, field.auto_id);
}

// An open drop-down list left behind by a failed write keeps Drake from closing the page: collapse
// it. (No ESC: posted to the page, one that the control does not take closes the page.)
void close_stuck_editor(const Element& control) {
    try {
        auto pattern = uia::pattern_as<uia::ExpandCollapsePattern>(*control.raw);
        if (pattern && pattern->CurrentExpandCollapseState() == uia::ExpandCollapseState::Expanded) pattern->Collapse();
    } catch (const uia::ComError&) {
        // Only a drop-down can be collapsed; anything else has no list to leave open.
    }
}

// The edit write under the field writer's timed call: "written", or the failure.
fields::WriteResult<std::string> timed_edit_write(const DrakeDesktop& desktop, const Element& control,
                                                  const ExecutableField& field, const fields::PassCallbacks& callbacks) {
    const bool force = decisions::forces_commit(field.mapping_id);
    return fields::_call_with_stall_timeout<std::string>(
        desktop, desktop.write_guard(),
        [&desktop, control, value = field.value, force](const fields::AbortCheck& aborted) {
            fields::_write_edit(desktop, control, value, aborted, force);
            return std::string("written");
        },
        fields::_stall_budget_for(field.control_type, callbacks.edit_budget), callbacks.on_write_start);
}
}  // namespace

GridRowCounts& GridRowCounts::operator+=(const GridRowCounts& more) {
    written += more.written;
    skipped += more.skipped;
    failed += more.failed;
    errors.insert(errors.end(), more.errors.begin(), more.errors.end());
    return *this;
}

GridRowCounts _write_detail_fields(const DrakeDesktop& desktop, const Element& page,
                                   const std::vector<ExecutableField>& fields, const fields::PassCallbacks& callbacks) {
    GridRowCounts counts;
    for (const auto& field : fields) {
        if (callbacks.pause_check && callbacks.pause_check()) {
            log.info("_write_detail_fields: a pause is held; {} field(s) left for Resume", fields.size() - (counts.written + counts.skipped + counts.failed));
            break;
        }
        if (fields::has_nothing_to_write(field)) {
            ++counts.skipped;
            log_field("skipped", field);
            continue;
        }
        const auto control = fields::_find_by_aid(page, field.auto_id);
        if (!control) {
            if (field.optional) {
                ++counts.skipped;
                log_field("skipped", field);
            } else {
                ++counts.failed;
                counts.errors.push_back("Cell not found: " + field.auto_id);
                log_field("failed", field);
            }
            continue;
        }
        fields::WriteResult<std::string> written;
        std::optional<std::string> shown;
        if (field.control_type == "Edit") {
            const auto decision = decisions::classify_field_write(*control, field.control_type, field.override_if_filled,
                                                                  field.value, &shown);
            if (decision != decisions::FieldWriteDecision::WRITE) {
                ++counts.skipped;
                const bool conflicting = decision == decisions::FieldWriteDecision::SKIP_CONFLICTING;
                log_field(conflicting ? "skip_conflicting" : "skip_already_correct", field);
                if (conflicting)
                    log.warning("_write_detail_fields: {} already holds a different value than the payload \u2014 left as-is",
                                field.auto_id);
                continue;
            }
        }
        auto entry = fields::entry_value(field, *control, shown);
        if (!entry) {
            ++counts.failed;
            counts.errors.push_back("Cell write error " + field.auto_id + ": " + entry.error());
            log_field("refused", field);
            continue;
        }
        ExecutableField entered = field;
        entered.value = std::move(*entry);
        if (field.control_type == "Edit") {
            written = timed_edit_write(desktop, *control, entered, callbacks);
        } else {
            written = fields::timed_non_edit_write(desktop, {.field = entered, .control = *control}, callbacks);
            if (written && *written == "skipped") {
                ++counts.skipped;
                log_field("skip_already_correct", field);
                continue;
            }
        }
        if (!written && written.error().stalled() &&
            fields::verdict_for(callbacks, entered, written.error().event, *control) == fields::FieldStallVerdict::WRITTEN)
            written = std::string("written");
        if (written) {
            desktop.clock()->sleep_for(timed_call::seconds(SETTLE));
            ++counts.written;
            log_field("wrote", field);
            continue;
        }
        ++counts.failed;
        counts.errors.push_back("Cell write error " + field.auto_id + ": " + fields::failure_reason(written.error()));
        log_field("failed", field);
        close_stuck_editor(*control);
    }
    return counts;
}

}  // namespace lumenook_desktop::automation::drake::grid
