#include "window_geometry.hpp"

#include <array>

#include <common/assign_or_return.hpp>
#include <common/json.hpp>
#include <common/json_record.hpp>

namespace lumenook_desktop_lib::state {
namespace {

namespace common = lumenook::common;

constexpr std::array<common::RecordField, 4> kRectFields{{{"x"}, {"y"}, {"width"}, {"height"}}};
constexpr std::array<common::RecordField, 4> kWindowFields{{{"hwnd"}, {"rect"}, {"source"}, {"minimized"}}};

constexpr auto* read_i32 = &common::read_json_integer<std::int32_t, GeometryJson>;
constexpr auto* read_i64 = &common::read_json_integer<std::int64_t, GeometryJson>;
constexpr auto* read_text = &common::read_json_text<GeometryJson>;
constexpr auto* read_flag = &common::read_json_flag<GeometryJson>;

template <class T, class Read>
tl::expected<T, std::string> parse_with(std::string_view text, Read read) {
    auto parsed = common::parse_ordered_json(text, {.refuse_duplicate_keys = true});
    if (!parsed) return tl::unexpected(parsed.error().message);
    return read(*parsed);
}

}  // namespace

tl::expected<OverlayWindowRect, std::string> read_overlay_window_rect(const GeometryJson& value) {
    auto at = common::locate_record_fields(value, "struct OverlayWindowRect", kRectFields,
                                           common::RecordForms::ObjectOrArray);
    if (!at) return tl::unexpected(at.error());
    OverlayWindowRect rect;
    std::int32_t* slots[] = {&rect.x, &rect.y, &rect.width, &rect.height};
    for (std::size_t i = 0; i < kRectFields.size(); ++i) {
        LUMENOOK_ASSIGN_OR_RETURN(*slots[i], common::read_required_field((*at)[i], kRectFields[i].name, read_i32));
    }
    return rect;
}

tl::expected<DrakeWindowStatePayload, std::string> read_drake_window_state(const GeometryJson& value) {
    auto at = common::locate_record_fields(value, "struct DrakeWindowStatePayload", kWindowFields,
                                           common::RecordForms::ObjectOrArray);
    if (!at) return tl::unexpected(at.error());
    DrakeWindowStatePayload window;
    LUMENOOK_ASSIGN_OR_RETURN(window.hwnd, common::read_required_field((*at)[0], "hwnd", read_i64));
    LUMENOOK_ASSIGN_OR_RETURN(window.rect, common::read_required_field((*at)[1], "rect", read_overlay_window_rect));
    LUMENOOK_ASSIGN_OR_RETURN(window.source, common::read_required_field((*at)[2], "source", read_text));
    LUMENOOK_ASSIGN_OR_RETURN(window.minimized, common::read_required_field((*at)[3], "minimized", read_flag));
    return window;
}

tl::expected<OverlayWindowRect, std::string> parse_overlay_window_rect(std::string_view text) {
    return parse_with<OverlayWindowRect>(text, read_overlay_window_rect);
}

tl::expected<DrakeWindowStatePayload, std::string> parse_drake_window_state(std::string_view text) {
    return parse_with<DrakeWindowStatePayload>(text, read_drake_window_state);
}

tl::expected<OverlayWindowRect, std::string> OverlayWindowRect::decode_arg(const GeometryJson& value) {
    return read_overlay_window_rect(value);
}

tl::expected<DrakeWindowStatePayload, std::string> DrakeWindowStatePayload::decode_arg(const GeometryJson& value) {
    return read_drake_window_state(value);
}

GeometryJson overlay_window_rect_json(const OverlayWindowRect& rect) {
    return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

GeometryJson drake_window_state_json(const DrakeWindowStatePayload& window) {
    return {{"hwnd", window.hwnd},
            {"rect", overlay_window_rect_json(window.rect)},
            {"source", window.source},
            {"minimized", window.minimized}};
}

}  // namespace lumenook_desktop_lib::state
