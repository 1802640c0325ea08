#pragma once
// Drake's main window as the run status reports it and the run overlay places itself against it:
// `OverlayWindowRect` (physical screen pixels) and `DrakeWindowStatePayload`. Plain records, copied
// freely; one strict reader and one writer each, shared by the run-status relay and the overlay.
//
// JSON form: written as an object with the keys in field order ("x", "y", "width", "height";
// "hwnd", "rect", "source", "minimized"), `rect` nested as an object. Read from such an object (other
// keys ignored) or from an array with one value per field in field order. Every field is required;
// a wrong type, an integer outside its range (32-bit signed for the rectangle, 64-bit signed for
// `hwnd`) or an array of another length is refused. A key named twice can only be seen in the text:
// the `parse_…` entries refuse it, the value readers see the parser's single value.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook_desktop_lib::state {

using GeometryJson = nlohmann::ordered_json;

struct OverlayWindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // Command-argument decoding (commands/command_table.hpp) goes through the strict reader.
    static tl::expected<OverlayWindowRect, std::string> decode_arg(const GeometryJson& value);
    friend bool operator==(const OverlayWindowRect&, const OverlayWindowRect&) = default;
};

struct DrakeWindowStatePayload {
    std::int64_t hwnd = 0;
    OverlayWindowRect rect;
    std::string source;  // the sidecar always sends "main_window"
    bool minimized = false;

    static tl::expected<DrakeWindowStatePayload, std::string> decode_arg(const GeometryJson& value);
    friend bool operator==(const DrakeWindowStatePayload&, const DrakeWindowStatePayload&) = default;
};

tl::expected<OverlayWindowRect, std::string> read_overlay_window_rect(const GeometryJson& value);
tl::expected<DrakeWindowStatePayload, std::string> read_drake_window_state(const GeometryJson& value);

// From JSON text; a key named twice in any object is refused.
tl::expected<OverlayWindowRect, std::string> parse_overlay_window_rect(std::string_view text);
tl::expected<DrakeWindowStatePayload, std::string> parse_drake_window_state(std::string_view text);

GeometryJson overlay_window_rect_json(const OverlayWindowRect& rect);
GeometryJson drake_window_state_json(const DrakeWindowStatePayload& window);

}  // namespace lumenook_desktop_lib::state
