#include "lumenook_desktop/automation/drake/fields/locate.hpp"

#include "lumenook_desktop/automation/drake/fields/decisions.hpp"
#include "lumenook_desktop/automation/drake/fields/edit.hpp"
#include "lumenook_desktop/automation/drake/fields/reading.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::fields {

namespace uia = platform::uia;

namespace {
const logging::Logger locate_log{"lumenook_desktop.automation.drake.fields.locate"};

void walk(const Element& element, int depth, ControlIndex& index) {
    if (depth >= INDEX_WALK_DEPTH) return;
    std::vector<uia::ElementPtr> kids;
    try {
        kids = uia_find::raw_children(element);
    } catch (const uia::ComError& e) {
        locate_log.debug("write_fields: child walk failed \u2014 {}", e.what());
        return;
    }
    for (const auto& raw : kids) {
        const Element child{element.client, raw};
        try {
            const auto aid = uia_find::searched_automation_id(*raw);
            if (!aid.empty() && !index.contains(aid)) index.emplace(aid, child);
        } catch (const uia::ComError&) {
            continue;
        }
        walk(child, depth + 1, index);
    }
}

ControlIndex walk_index(const Element& window) {
    ControlIndex index;
    // An empty child list is believed only from a live window.
    if (uia_find::children(window, "write_fields index", /*verify_empty=*/true).unreachable()) return index;
    walk(window, 0, index);
    return index;
}
}  // namespace

ControlIndex _index_controls_by_aid(const Element& window) {
    auto native = uia_find::index_descendants_by_auto_id(window);
    if (!native) return walk_index(window);
    if (!native->empty()) return std::move(*native);
    locate_log.warning("write_fields: native control index came back empty \u2014 falling back to the tree walk");
    return walk_index(window);
}

bool is_explicit_clear(const ExecutableField& field) { return field.override_if_filled; }

bool has_nothing_to_write(const ExecutableField& field) {
    return !is_explicit_clear(field) && reading::is_mask_only(field.value);
}

std::variant<ResolvedFieldControl, FieldOutcome> _resolve_field_control(const ControlIndex& index,
                                                                       const ExecutableField& field) {
    if (has_nothing_to_write(field)) {
        locate_log.info("write_fields: skipped empty value mapping_id={} auto_id={}", field.mapping_id, field.auto_id);
        return FieldOutcome{field, "skipped"};
    }
    const auto it = index.find(field.auto_id);
    if (it == index.end()) {
        if (field.optional) {
            locate_log.info("write_fields: skipped optional absent control mapping_id={} auto_id={}", field.mapping_id,
                            field.auto_id);
            return FieldOutcome{field, "skipped"};
        }
        locate_log.warning("write_fields: control not found mapping_id={} auto_id={}", field.mapping_id, field.auto_id);
        return FieldOutcome{field, "failed", "Control not found: " + field.auto_id};
    }
    if (!INPUT_TYPES.contains(field.control_type)) {
        locate_log.warning("write_fields: unsupported control type mapping_id={} auto_id={} type={}", field.mapping_id,
                           field.auto_id, field.control_type);
        return FieldOutcome{field, "failed", "Unsupported control type: " + field.control_type};
    }
    const auto& control = it->second;
    std::optional<std::string> shown;
    if (decisions::should_skip_field(control, field.control_type, field.override_if_filled, field.value, &shown)) {
        const auto current = reading::read_field_value(control, field.control_type);
        locate_log.info("write_fields: skipped existing data mapping_id={} auto_id={} type={} current={} expected={} override={}",
                        field.mapping_id, field.auto_id, field.control_type, text_shape(current), text_shape(field.value),
                        field.override_if_filled ? "True" : "False");
        return FieldOutcome{field, "skipped", current};
    }
    auto entry = entry_value(field, control, shown);
    if (!entry) {
        locate_log.warning("write_fields: refused value mapping_id={} auto_id={} type={} value={} \u2014 {}", field.mapping_id,
                           field.auto_id, field.control_type, text_shape(field.value), entry.error());
        return FieldOutcome{field, "failed", entry.error()};
    }
    ExecutableField prepared = field;
    prepared.value = std::move(*entry);
    return ResolvedFieldControl{std::move(prepared), control};
}

MaybeElement _find_by_aid(const Element& element, const std::string& auto_id, int depth, int depth_limit) {
    if (depth > depth_limit) return std::nullopt;
    return uia_find::find_by_auto_id_or_walk(element, auto_id, depth_limit - depth);
}

}  // namespace lumenook_desktop::automation::drake::fields
