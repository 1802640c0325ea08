#pragma once
// The direct detail walk: the payload's records placed by stepping from detail page to detail page
// with the screen's next-instance control, for screens that show one record per page with no list
// to choose from (and for the records reached through a picker or a grid that opened as a detail
// form). Each page's identity is judged before anything is written: a page holding another record
// is walked past, never written over. When the walk runs out of records while the payload still has
// one Drake does not, a record is made (Page Down, or the picker Drake raises); a screen without a
// next-instance control holds one record and never gets one made.
//
// Every way of running out of records ends in a soft finish: one warning, all forms closed, the run
// goes on. A failed fill stops the walk with the form failed.
// Raises: a failed resolve-rows call passes through. Threading: the run's automation thread.
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/form_result.hpp"
#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake::placement {

void execute_direct_detail_match(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                                 const contracts::DesktopScreen& screen, const contracts::DesktopRecordListConfig& list,
                                 const Element& detail_window, const std::vector<contracts::DesktopFieldGroup>& groups,
                                 std::stop_token cancel, FormResult& result, bool is_resume = false);

// (advanced, the live detail window or nothing).
std::pair<bool, MaybeElement> try_advance_direct_detail(const FormRunContext& context, const Element& detail_window,
                                                        const contracts::DesktopScreen& screen,
                                                        const contracts::DesktopRecordListConfig& list);
// (created, the detail window): Page Down on the window, watched for up to NEW_RECORD_WAIT_SECONDS.
std::pair<bool, Element> try_create_direct_detail_record(const FormRunContext& context, const Element& detail_window,
                                                         const contracts::DesktopScreen& screen,
                                                         const contracts::DesktopRecordListConfig& list);
void soft_finish_direct_detail(const FormRunContext& context, const contracts::DesktopFormResponse& response,
                               FormResult& result, const std::string& warning);

// "['A', 'B']".
std::string pending_ids_text(const std::vector<std::string>& ids);

}  // namespace lumenook_desktop::automation::drake::placement
