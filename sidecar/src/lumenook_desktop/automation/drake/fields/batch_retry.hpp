#pragma once
// The two passes after the fast one: the retry pass reads back each text box the fast pass wrote and
// rewrites, with the verifying ladder, only those that did not commit; the deferred flush writes the
// drop-downs, check boxes, radio buttons and spinners the fast pass set aside, once the text boxes
// are settled. A pause stops either; the flush reports the fields it never reached.
#include <vector>

#include "lumenook_desktop/automation/drake/fields/batch.hpp"

namespace lumenook_desktop::automation::drake::fields {

RetryBatchResult _verify_and_retry_edits(const DrakeDesktop& desktop, const std::vector<ResolvedFieldControl>& pending,
                                         const PassCallbacks& callbacks = {});
RetryBatchResult retry_pending_edits(const DrakeDesktop& desktop, const std::vector<ResolvedFieldControl>& pending,
                                     const PassCallbacks& callbacks = {});
DeferredFlushResult flush_deferred_non_edits(const DrakeDesktop& desktop,
                                             const std::vector<ResolvedFieldControl>& deferred,
                                             const PassCallbacks& callbacks = {});

}  // namespace lumenook_desktop::automation::drake::fields
