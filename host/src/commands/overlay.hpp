#pragma once
// The run overlay: the window `run-overlay` beside Drake Tax while a run goes on. Its progress view is
// a fixed panel placed against Drake's window; review mode is a larger resizable panel about one
// client at its monitor's top-right, which can fold to a header strip. This module builds the window
// (hidden, at start-up), shows, hides, closes and dismisses it, keeps it top-most while a local run is
// active, places and sizes it, enters and leaves review mode, collapses it, and relays the bulk run's
// progress to it.
//
// Units: positions are physical screen pixels; the overlay's sizes are logical pixels. Wherever a
// logical length meets a physical position it is multiplied by the scale factor (the overlay's, else
// the primary monitor's, else 1), and fallbacks place against the primary monitor's work area.
//
// Threading: the commands run as tasks of the shared runtime; `restore_overlay_for_main_show` runs on
// the main thread and never waits for a lock. Every lock of AppState is held for one short read or
// write, never across a window request, an event or another lock. The top-most keeper is a long-lived
// task of the runtime (joined when the runtime goes) that wakes every 1.5 s on the runtime's clock; a
// newer show supersedes it through `overlay_keeper_generation`.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "error.hpp"
#include "platform/desktop.hpp"
#include "state.hpp"
#include "window_geometry.hpp"

namespace lumenook_desktop_lib::commands::overlay {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::overlay";
inline constexpr std::string_view kOverlayLabel = "run-overlay";
inline constexpr std::string_view kRunTitle = "Lumenook Run";
inline constexpr std::string_view kReviewTitle = "Lumenook Review";

// The progress view (logical pixels) and its place.
inline constexpr double kProgressWidth = 404;
inline constexpr double kProgressHeight = 320;
inline constexpr double kCornerGap = 16;
inline constexpr double kNoMonitorPosition = 16;  // physical, both coordinates
inline constexpr double kResizeMinWidth = 72;
inline constexpr double kResizeMaxWidth = 404;
inline constexpr double kResizeMinHeight = 72;
inline constexpr double kResizeMaxHeight = 780;
inline constexpr std::chrono::milliseconds kKeeperPeriod{1500};

// Review mode and collapse (logical pixels).
inline constexpr platform::LogicalSize kReviewMinSize{380, 420};
inline constexpr platform::LogicalSize kReviewDefaultSize{460, 720};
inline constexpr platform::LogicalSize kCollapsedSize{340, 120};
inline constexpr double kCollapseSaveAboveHeight = 120;

// Events.
inline constexpr std::string_view kBulkProgressEvent = "bulk-progress-updated";
inline constexpr std::string_view kBulkRunFinishedEvent = "bulk-run-finished";
inline constexpr std::string_view kReviewOpenEvent = "quikpass:review-open";
inline constexpr std::string_view kReviewTargetEvent = "overlay://review-target";
inline constexpr std::string_view kReviewModeOpenEvent = "quikpass:review-mode-open";
inline constexpr std::string_view kCollapsedEvent = "overlay://collapsed";

// A computed screen position (physical pixels), before rounding.
struct ScreenPoint {
    double x = 0;
    double y = 0;
};

// Registers the overlay's commands: focus_main_window, show/hide/close/dismiss(_keep_run), the
// placement, review, collapse and bulk-progress commands.
void register_overlay_commands(CommandTable& table);

// ---- the window ----

// The existing window, or a newly built hidden one (frameless, transparent, top-most, unfocused) with
// its mount watchdog armed. A build failure is kind Internal with the framework's text.
AppResult<std::shared_ptr<platform::Window>> ensure_run_overlay_window(AppHandle& app);
// The progress view's place at the primary monitor's bottom-right; (16, 16) without a monitor.
ScreenPoint default_overlay_position(AppHandle& app);
// Start-up's last step: builds the window hidden; a failure is only logged.
void prewarm_overlay_window(AppHandle& app);
// The main window was shown from the tray or a second launch: shows the overlay again (on top, where
// it was) when a local run or a review target is recorded. Main thread; busy locks count as empty.
void restore_overlay_for_main_show(AppHandle& app);
// Increments the show generation and starts a keeper with the new number.
void spawn_overlay_topmost_keeper(AppHandle& app, std::shared_ptr<std::atomic<std::uint32_t>> generation,
                                  std::shared_ptr<state::Shared<std::optional<Uuid>>> active_run);
// Restores, shows and focuses `main` when it exists (failures ignored); never fails.
void focus_main_window(AppHandle& app);
// Shows `main` and gives it the focus when it exists, without restoring it from minimised (failures
// ignored); never fails and logs nothing.
void show_main_window(AppHandle& app);

// ---- showing and ending ----

AppResult<void> show_run_overlay(AppHandle& app);
// Hides the overlay when it exists, then resumes a companion show that waited for it.
AppResult<void> hide_run_overlay_window(AppHandle& app, AppState& state);
// The end of the progress view: hidden unless review mode is on; then the companion resume.
AppResult<void> finish_run_overlay(AppHandle& app, AppState& state);
platform::DesktopStatus emit_bulk_run_finished(AppHandle& app);
// Ends the local run's overlay: run id and (when done) bulk slot emptied, overlay finished,
// "bulk-run-finished" sent when the bulk run is done, the Drake slot released. `dismiss` brings the
// main window forward first. A failed companion resume is answered after the event and the release.
AppResult<void> close_run_overlay(AppHandle& app, bool dismiss);
AppResult<void> dismiss_run_overlay_keep_run(AppHandle& app, std::optional<std::uint8_t> rating);
// Task body after the window-event handler refused a close of the overlay: collapses it in review mode.
void handle_overlay_close_request(AppHandle& app);

// ---- placement ----

// Moves the progress view against Drake's window as the run status reports it (none: not known);
// nothing while the preparer has dragged it or review mode is on, nor when it is not built.
AppResult<void> sync_run_overlay_position(AppHandle& app, const std::optional<state::DrakeWindowStatePayload>& drake);
AppResult<void> resize_run_overlay(AppHandle& app, double width, double height);
void mark_run_overlay_manually_positioned(AppHandle& app);

// ---- review mode and collapse ----

AppResult<void> open_overlay_review(AppHandle& app, const state::OverlayReviewTarget& target);
AppResult<void> open_overlay_review_for_last_run(AppHandle& app);
// Back to the progress view; never fails. Nothing happens when review mode is not on.
void exit_overlay_review(AppHandle& app);
AppResult<void> close_overlay_review(AppHandle& app);
std::optional<state::OverlayReviewTarget> get_overlay_review_target(AppHandle& app);
// Folds the window to the header strip (saving the review size first) or unfolds it to the saved size.
AppResult<void> apply_overlay_collapse(platform::Window& window, AppState& state, bool collapsed);

// ---- bulk progress ----

void set_bulk_progress(AppHandle& app, std::optional<state::BulkRunProgressPayload> payload);
std::optional<state::BulkRunProgressPayload> get_bulk_progress(AppHandle& app);

}  // namespace lumenook_desktop_lib::commands::overlay
