#pragma once
// The companion window's saved geometry: its outer size, whether it was collapsed to its header and
// the height to expand back to, kept in the settings-store file "document_drop_ui.dat" under
// "windowGeometry". The position is written (carried over) but never used: every placed show puts the
// window in the corner of the monitor under the cursor.
//
// Stored form, keys sorted by name: {"bounds": {"height", "width", "x", "y"}, "collapsed",
// "expandedHeight" (left out when unknown), "monitorName" (null without one)}; physical pixels. Read
// from that object or from the sequence form [monitorName, bounds, collapsed, expandedHeight] (bounds
// as [x, y, width, height]); "bounds" and its four members are required, "collapsed" defaults to
// false, other keys are ignored, and an object that names a key twice is unreadable.
//
// Threading: any task; the settings store serialises its own updates.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app.hpp"
#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::document_drop::companion {

inline constexpr std::string_view kGeometryStoreFile = "document_drop_ui.dat";
inline constexpr std::string_view kGeometryKey = "windowGeometry";

struct DocumentDropWindowBounds {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const DocumentDropWindowBounds&, const DocumentDropWindowBounds&) = default;
};

struct SavedDocumentDropGeometry {
    std::optional<std::string> monitor_name;
    DocumentDropWindowBounds bounds;
    bool collapsed = false;
    std::optional<std::uint32_t> expanded_height;
    friend bool operator==(const SavedDocumentDropGeometry&, const SavedDocumentDropGeometry&) = default;
};

platform::Json saved_geometry_json(const SavedDocumentDropGeometry& geometry);
tl::expected<SavedDocumentDropGeometry, std::string> read_saved_geometry(const platform::Json& value);

// None when the store cannot be opened, holds no geometry or an unreadable one (silently).
std::optional<SavedDocumentDropGeometry> load_document_drop_geometry(AppHandle& app);
// Writes the value and saves the file at once; a failure is logged as "failed to persist document drop
// geometry" (field err) and otherwise ignored.
void persist_document_drop_geometry(AppHandle& app, const SavedDocumentDropGeometry& geometry);
// Saves the window's outer size and monitor with `collapsed`; the expanded height becomes the current
// height when not collapsed, else stays the saved one. Nothing is written when the size cannot be read.
void capture_document_drop_geometry(AppHandle& app, platform::Window& window, bool collapsed);

}  // namespace lumenook_desktop_lib::document_drop::companion
