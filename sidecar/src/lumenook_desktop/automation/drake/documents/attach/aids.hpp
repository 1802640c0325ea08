#pragma once
// The controls of the attach panel of Drake Documents' portals pane, and its waits. Drake builds the
// not-found panel, with its Search button, only for a selected client without a portal account; the
// Search button opens the account grid panel with its filter box and its Change Client button, which
// raises Drake's "Create SFP Client" confirmation.
namespace lumenook_desktop::automation::drake::documents::attach {

inline constexpr const char* SEARCH_BUTTON_AID = "btnSelectClient";
inline constexpr const char* CHANGE_OPENER_AID = "buttonChangeClient";
inline constexpr const char* GRID_PANEL_AID = "panelClientList";
inline constexpr const char* ACCOUNT_GRID_AID = "dgvClientList";
inline constexpr const char* FILTER_BOX_AID = "textBox1";
inline constexpr const char* CHANGE_CLIENT_AID = "SelectBTN";
inline constexpr const char* CONFIRMATION_TITLE = "Create SFP Client";
inline constexpr const char* YES_TEXT = "Yes";
inline constexpr const char* NO_TEXT = "No";
inline constexpr const char* GRID_SUBJECT = "the portal account list";

inline constexpr double GRID_WAIT_SECONDS = 5.0;
inline constexpr double CONNECTED_WAIT_SECONDS = 5.0;
inline constexpr double POLL_SECONDS = 0.25;
// A posted click returns at once; a default action returns only once its call into Drake timed out.
inline constexpr double CONFIRMATION_WAIT_AFTER_POST_SECONDS = 15.0;
inline constexpr double CONFIRMATION_WAIT_AFTER_ACTION_SECONDS = 90.0;
inline constexpr double FILTER_PAUSE_SECONDS = 0.8;

}  // namespace lumenook_desktop::automation::drake::documents::attach
