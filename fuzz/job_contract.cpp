// The job contract and run reports: every back-end answer the run reads, as the client reads it (text,
// then the model), and the per-form report and issues built from what an answer carried.
#include <common/json.hpp>

#include "lumenook_desktop/server/contracts.hpp"

#include "fuzz_checks.hpp"

using namespace lumenook_desktop::server::contracts;
using namespace lumenook_desktop::contracts;
namespace fuzz = lumenook::fuzz;

namespace {

void require_writable(const Json& value, std::string_view what) {
    try {
        (void)value.dump();
    } catch (const std::exception&) {
        fuzz::fail(what);
    }
}

template <class T>
tl::expected<T, ValidationError> read(const Json& value) {
    auto parsed = parse<T>(value);
    if (!parsed) {
        fuzz::require(!parsed.error().issues.empty(), "a refused answer without issues");
        fuzz::require_clear_error(parsed.error().message());
    }
    return parsed;
}

// The report of a form whose every value was refused, as the run would send it.
void report_on(const DesktopFormResponse& form) {
    const auto executable = resolve_executable_fields(form.screen, form.fields);
    LastResult report;
    report.form_code = form.form_code;
    std::vector<FormIssue> issues;
    for (const auto& field : executable) {
        report.details.items.emplace_back(field.auto_id, "failed: " + quote_value(field.value));
        issues.push_back(value_rejected(form.form_code, field.mapping_id, field.value, field.value, form.form_label));
        issues.push_back(not_in_drake_list(form.form_code, field.mapping_id, field.value));
        require_writable(to_wire(issues.back()), "an issue cannot be written");
    }
    if (const auto list = effective_record_list(form.screen)) {
        for (const auto& group : form.rows) {
            (void)extract_match_value(*list, group.fields);
            (void)extract_fallback_match_value(*list, group.fields);
            (void)extract_verify_value(*list, group.fields);
            (void)group_carries_detail_identity(*list, group.fields);
            issues.push_back(drake_needs_data(form.form_code, effective_detail_match_fields(*list), group.data_id,
                                              group.data_id));
        }
    }
    issues.push_back(form_given_up(form.form_code, form.form_label));
    report.issues = std::move(issues);
    require_writable(to_json(report), "a form report cannot be written");
    DesktopFormRequest next;
    next.form_code = form.next_form;
    next.last_result = std::move(report);
    require_writable(to_json(next), "the next form request cannot be written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = lumenook::common::parse_ordered_json(fuzz::as_text(data, size));
    if (!parsed) return 0;  // the strict reader's own target covers refused text
    const Json& answer = *parsed;
    (void)read<DesktopJobInitResponse>(answer);
    if (const auto form = read<DesktopFormResponse>(answer)) report_on(*form);
    if (const auto screen = read<DesktopScreenResponse>(answer)) (void)effective_record_list(screen->screen);
    (void)read<DesktopResolveRowsResponse>(answer);
    (void)read<ScreenshotSlot>(answer);
    if (const auto slot = read<ScreenshotSlotRequest>(answer)) require_writable(to_json(*slot), "a slot request cannot be written");
    if (const auto record = read<ScreenshotRecordRequest>(answer)) {
        require_writable(to_json(*record), "a record request cannot be written");
    }
    return 0;
}
