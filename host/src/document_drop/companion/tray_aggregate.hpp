#pragma once
// The tray's summary of Document Drop: recomputing the stored `TraySnapshot` after a change
// (`refresh_tray_after_batch_change`), the signed-out snapshot, the event "document-drop://tray-state"
// {snapshot} to every window, and the Document Drop entries of the tray icon's menu with their labels
// and enabled states.
//
// Threading: any task may refresh; refreshes are not serialised with each other and the last store
// wins. The window record's lock is held only to replace or copy the snapshot, never across database
// work, the event or the menu. The menu is built on the main thread (posted there by
// `post_tray_menu_rebuild`; `rebuild_tray_menu` waits for the framework's main thread itself).
#include <string>
#include <string_view>

#include "app.hpp"
#include "error.hpp"
#include "platform/desktop.hpp"
#include "state/document_drop_tray.hpp"

namespace lumenook_desktop_lib::document_drop::companion {

inline constexpr std::string_view kTrayStateEvent = "document-drop://tray-state";

using state::TraySnapshot;

// What the menu shows for a snapshot: the show entry's and the status line's labels, and which entries
// are enabled.
struct TrayMenuLabels {
    std::string show_label;
    std::string status_label;
    bool show = false;
    bool open_folder = false;
    bool pause = false;
    bool resume = false;
    bool settings = false;
    bool enable = false;
    friend bool operator==(const TrayMenuLabels&, const TrayMenuLabels&) = default;
};

TrayMenuLabels tray_status_label(const TraySnapshot& snapshot);
// The tray icon's eleven entries: the seven Document Drop entries, a separator, "show", a separator,
// "quit".
platform::Menu document_drop_tray_menu(const TraySnapshot& snapshot);

// Installs the menu on the tray icon "main"; success without change when there is no such icon.
platform::DesktopStatus build_document_drop_tray_menu(AppHandle& app, const TraySnapshot& snapshot);
// The same; a failure as Internal with its text.
AppResult<void> rebuild_tray_menu(AppHandle& app, const TraySnapshot& snapshot);
// Hands a copy to the main thread, which rebuilds the menu (a failure there is logged as "failed to
// refresh Document Drop tray menu"); does not wait.
AppResult<void> post_tray_menu_rebuild(AppHandle& app, const TraySnapshot& snapshot);
// "document-drop://tray-state" {"snapshot": ...} to every window.
platform::DesktopStatus emit_tray_state_event(AppHandle& app, const TraySnapshot& snapshot);
// Sets the stored snapshot's monitoring word to "paused" or "watching" (whatever `enabled` says) and
// gives a copy of it to draw; announces nothing.
TraySnapshot mark_tray_monitoring_paused(AppHandle& app, bool paused);
// Replaces the stored snapshot, announces it and posts the menu rebuild.
AppResult<void> store_and_announce_tray_state(AppHandle& app, const TraySnapshot& snapshot);

// Recomputes the signed-in tenant's snapshot from the database (review count, attention, monitoring
// and the tenant record) and stores, announces and draws it; with nobody signed in, publishes the
// signed-out snapshot instead. Errors: Internal "Document Drop persistence unavailable", and store
// failures with their display text (the stored snapshot then stays as it was).
AppResult<void> refresh_tray_after_batch_change(AppHandle& app);
// With nobody signed in: the signed-out snapshot (monitoring on when any account of this device has it
// on, the count of arrivals waiting for a sign-in, an empty tenant marked signed out), stored,
// announced and drawn. Does nothing while a tenant resolves.
AppResult<void> publish_document_drop_tray_state(AppHandle& app);

}  // namespace lumenook_desktop_lib::document_drop::companion
