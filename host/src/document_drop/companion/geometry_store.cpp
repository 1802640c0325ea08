#include "document_drop/companion/geometry_store.hpp"

#include <array>
#include <span>

#include <common/json_record.hpp>

#include "logging/logging.hpp"
#include "platform/settings_store.hpp"

namespace lumenook_desktop_lib::document_drop::companion {
namespace {

namespace common = lumenook::common;
using platform::Json;

const logging::Logger geometry_log{"lumenook_desktop_lib::document_drop::companion::geometry_store"};

constexpr std::array<common::RecordField, 4> kBoundsFields{{{"x"}, {"y"}, {"width"}, {"height"}}};
constexpr std::array<common::RecordField, 4> kGeometryFields{
    {{"monitorName"}, {"bounds"}, {"collapsed"}, {"expandedHeight"}}};

template <class I>
auto integer_reader() {
    return [](const Json& v) { return common::read_json_integer<I>(v); };
}

tl::expected<DocumentDropWindowBounds, std::string> read_bounds(const Json& value) {
    auto at = common::locate_record_fields(value, "struct DocumentDropWindowBounds", std::span(kBoundsFields),
                                           common::RecordForms::ObjectOrArray);
    if (!at) return tl::unexpected(at.error());
    auto x = common::read_required_field((*at)[0], "x", integer_reader<std::int32_t>());
    if (!x) return tl::unexpected(x.error());
    auto y = common::read_required_field((*at)[1], "y", integer_reader<std::int32_t>());
    if (!y) return tl::unexpected(y.error());
    auto width = common::read_required_field((*at)[2], "width", integer_reader<std::uint32_t>());
    if (!width) return tl::unexpected(width.error());
    auto height = common::read_required_field((*at)[3], "height", integer_reader<std::uint32_t>());
    if (!height) return tl::unexpected(height.error());
    return DocumentDropWindowBounds{*x, *y, *width, *height};
}

}  // namespace

Json saved_geometry_json(const SavedDocumentDropGeometry& geometry) {
    // Keys in name order, the form earlier versions wrote.
    Json bounds = {{"height", geometry.bounds.height},
                   {"width", geometry.bounds.width},
                   {"x", geometry.bounds.x},
                   {"y", geometry.bounds.y}};
    Json out = {{"bounds", std::move(bounds)}, {"collapsed", geometry.collapsed}};
    if (geometry.expanded_height) out["expandedHeight"] = *geometry.expanded_height;
    out["monitorName"] = geometry.monitor_name ? Json(*geometry.monitor_name) : Json(nullptr);
    return out;
}

tl::expected<SavedDocumentDropGeometry, std::string> read_saved_geometry(const Json& value) {
    auto at = common::locate_record_fields(value, "struct SavedDocumentDropGeometry", std::span(kGeometryFields),
                                           common::RecordForms::ObjectOrArray);
    if (!at) return tl::unexpected(at.error());
    SavedDocumentDropGeometry out;
    auto name = common::read_optional_field((*at)[0], "monitorName", [](const Json& v) { return common::read_json_text(v); });
    if (!name) return tl::unexpected(name.error());
    out.monitor_name = std::move(*name);
    auto bounds = common::read_required_field((*at)[1], "bounds", read_bounds);
    if (!bounds) return tl::unexpected(bounds.error());
    out.bounds = *bounds;
    auto collapsed = common::read_optional_field((*at)[2], "collapsed", [](const Json& v) { return common::read_json_flag(v); });
    if (!collapsed) return tl::unexpected(collapsed.error());
    out.collapsed = collapsed->value_or(false);
    auto expanded = common::read_optional_field((*at)[3], "expandedHeight", integer_reader<std::uint32_t>());
    if (!expanded) return tl::unexpected(expanded.error());
    out.expanded_height = *expanded;
    return out;
}

std::optional<SavedDocumentDropGeometry> load_document_drop_geometry(AppHandle& app) {
    auto store = app.desktop().open_store(kGeometryStoreFile);
    if (!store) return std::nullopt;
    auto value = (*store)->get(kGeometryKey);
    if (!value) return std::nullopt;
    auto geometry = read_saved_geometry(*value);
    if (!geometry) return std::nullopt;
    return *geometry;
}

void persist_document_drop_geometry(AppHandle& app, const SavedDocumentDropGeometry& geometry) {
    auto store = app.desktop().open_store(kGeometryStoreFile);
    if (!store) {
        geometry_log.warn({{"err", store.error().message}}, "failed to persist document drop geometry");
        return;
    }
    (*store)->set(kGeometryKey, saved_geometry_json(geometry));
    if (auto saved = (*store)->save(); !saved)
        geometry_log.warn({{"err", saved.error().message}}, "failed to persist document drop geometry");
}

void capture_document_drop_geometry(AppHandle& app, platform::Window& window, bool collapsed) {
    const auto size = window.outer_size();
    if (!size) return;
    std::optional<std::string> monitor_name;
    if (auto monitor = window.current_monitor(); monitor && *monitor) monitor_name = (*monitor)->name;
    const auto saved = load_document_drop_geometry(app);
    SavedDocumentDropGeometry next;
    next.monitor_name = std::move(monitor_name);
    next.bounds = {saved ? saved->bounds.x : 0, saved ? saved->bounds.y : 0, size->width, size->height};
    next.collapsed = collapsed;
    next.expanded_height = collapsed ? (saved ? saved->expanded_height : std::nullopt) : std::optional(size->height);
    persist_document_drop_geometry(app, next);
}

}  // namespace lumenook_desktop_lib::document_drop::companion
