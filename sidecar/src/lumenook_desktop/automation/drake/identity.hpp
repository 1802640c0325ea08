#pragma once
// The client identity check: before anything is written into a return, printed or captured, prove that
// the return open in Drake belongs to the client the back end named. Drake shows the loaded client's
// name and SSN in the texts of its Data Entry elements; the check reads those texts (the Data Entry
// menu's, the open tax screen's, then Drake's window title) and looks for one that carries every
// identity marker of the client reference. When none does, callers pause with the mismatch dialog
// built here (or refuse, or answer an error), asking the preparer to use the open return, switch to
// the expected client, or cancel.
//
// Markers: the SSN's nine digits (or its last four when it has four to eight), and the last name
// without regard to letter case. Digits are matched only as SSN-shaped groups ("123-45-6789",
// "123 45 6789", "123456789", never a part of a longer number) and a last four also as a standalone
// four-digit word; the "2025" of Drake's own title never counts. A reference without any usable
// marker proves nothing, so it does not pass: the return is unverified (no match) and a run pauses for
// the preparer to confirm it.
//
// Log lines show markers by shape ("…6789", "len=3") and texts through the title mask.
// Threading: free functions on the calling thread (two native lookups; the tree walk only when
// neither Data Entry element is found natively, with a WARNING).
#include <string>
#include <string_view>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/dialogs/model.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::identity {

inline constexpr const char* IDENTITY_MISMATCH_RULE_ID = "return_identity_mismatch";
inline constexpr const char* IDENTITY_MISMATCH_LABEL = "Return identity mismatch";
inline constexpr const char* IDENTITY_MISMATCH_FALLBACK_TITLE = "Drake return";
inline constexpr const char* IDENTITY_MISMATCH_USER_ACTION =
    "Choose Use this return if the open return is correct. Choose Switch return to close this return and open the "
    "expected client by SSN. Choose Cancel to stop the run.";
inline constexpr const char* NO_IDENTITY_MARKERS_TEXT = "expected client identity markers";

struct IdentityMarker {
    enum class Kind { ssn, ssn_last_four, last_name };
    Kind kind = Kind::ssn;
    std::string value{};  // digits, or the last name trimmed and case-folded
    friend bool operator==(const IdentityMarker&, const IdentityMarker&) = default;
};

// The SSN's nine digits, else its last four when it has at least four; then the last name.
std::vector<IdentityMarker> identity_markers(const contracts::DesktopClientRef& client);
// Whether one text carries the marker (the matching rules above).
bool carries_marker(std::string_view text, const IdentityMarker& marker);
// The marker as a log line may show it: "…6789" or "len=5".
std::string marker_shape(const IdentityMarker& marker);

// The trimmed, distinct, non-empty texts of the menu, the tax screen and the window, in that order.
// Raises ComError when the window's own text cannot be read.
std::vector<std::string> candidate_texts(const DrakeDesktop& desktop, const Element& window);

struct IdentityCheck {
    bool matches = false;
    std::string detected_title{};  // the text that carried every marker, else the first text, else empty
    friend bool operator==(const IdentityCheck&, const IdentityCheck&) = default;
};
// No window, no marker, no text carrying them all, or a failed read: no match.
IdentityCheck verify_client_ref(const DrakeDesktop& desktop, const MaybeElement& window,
                                const contracts::DesktopClientRef& client);

// The pause's payload for a mismatch.
dialogs::BlockingDialog build_identity_mismatch_dialog(const contracts::DesktopClientRef& client,
                                                       const std::string& detected_title);

}  // namespace lumenook_desktop::automation::drake::identity
