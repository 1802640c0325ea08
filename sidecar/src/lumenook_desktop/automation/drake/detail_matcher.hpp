#pragma once
// Which pending payload group, if any, the detail page Drake shows holds, for the walk that steps
// from page to page with no list to choose from: blank (a new record to fill), matched (one group),
// mismatch (another record: walk past it, never write over it) or ambiguous (several groups: never
// guessed). Asked of the back end when the run has a resolve-rows callback, else judged by the
// sidecar's own rules. Also the page's signature, which tells whether a gesture changed the record.
//
// A blank verdict while some identity control was missing from the read may be a page still being
// built: it gets a second look after BLANK_REREAD_SETTLE_SECONDS, and a page found populated then is
// decided again from that read (logged as a race).
//
// Raises: a failed resolve-rows call passes through. Logs identity reads by shape, never by value.
// Threading: the run's automation thread; the second look waits on the element's Clock.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/automation/drake/identity_match.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::detail_matcher {

inline constexpr double BLANK_REREAD_SETTLE_SECONDS = 1.5;

enum class DirectDetailOutcome { BLANK, MATCHED, MISMATCH, AMBIGUOUS };
// "blank", "matched", "mismatch", "ambiguous".
const char* outcome_value(DirectDetailOutcome outcome);

struct DirectDetailDecision {
    DirectDetailOutcome outcome = DirectDetailOutcome::MISMATCH;
    std::optional<contracts::DesktopFieldGroup> matched_group{};
    std::optional<std::size_t> matched_index{};  // position in the groups judged
};

DirectDetailDecision decide_direct_detail(const Element& window, const contracts::DesktopScreen& screen,
                                          const contracts::DesktopRecordListConfig& list,
                                          const std::vector<contracts::DesktopFieldGroup>& groups,
                                          bool identity_only = false,
                                          const std::optional<ResolveRowsCallback>& callback = std::nullopt,
                                          const std::optional<std::string>& form_code = std::nullopt);
// The sidecar's own rules on values already read.
DirectDetailDecision decide_direct_detail_from_values(const contracts::DesktopRecordListConfig& list,
                                                      const std::vector<contracts::DesktopFieldGroup>& groups,
                                                      const identity_match::LiveValues& live,
                                                      bool identity_only = false);
// The values of the detail match fields in order; empty text for a control not found.
std::vector<std::string> read_direct_detail_signature(const MaybeElement& window, const contracts::DesktopScreen& screen,
                                                      const contracts::DesktopRecordListConfig& list);
// "(len=4, EMPTY)": a signature's shape, safe to log.
std::string describe_signature(const std::vector<std::string>& signature);

}  // namespace lumenook_desktop::automation::drake::detail_matcher
