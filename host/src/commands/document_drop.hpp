#pragma once
// The Document Drop commands of the companion window: showing, hiding, focusing, moving, resizing and
// collapsing it, its navigation and the launch's receipt target; the tray state; and the hand-offs to
// the main window (a client's profile, the sign-in page, dismissing the sign-in prompt). Each command
// takes one JSON argument `request` (camelCase keys) where it has one; a request that does not read is
// refused by the framework's argument decoding before any effect.
#include "commands/command_table.hpp"

namespace lumenook_desktop_lib::commands::document_drop {

// Every Document Drop command, the families below included.
void register_document_drop_commands(CommandTable& table);
// Retention, monitoring on and off, pause and resume, the settings read-back (settings.cpp).
void register_document_drop_settings_commands(CommandTable& table);
// The staged copy's preview and external opening, the managed folder's check and opening, the
// monitoring restore (preview.cpp).
void register_document_drop_preview_commands(CommandTable& table);
// The manager list, a batch's review, the snapshots (queries.cpp).
void register_document_drop_query_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::document_drop
