#pragma once
// Telling the front end about the batch changes of one intake pass: one event per change, in the
// pass's order ("document-drop://batch-updated" for an update with its reason,
// "document-drop://attention-required" for a batch that needs the user). Events are not de-duplicated:
// two changes of one batch send two events. A failed emit is dropped.
//
// The supervisor calls this after every pass, also with an empty list, and waits for it.
#include "app.hpp"
#include "document_drop/runtime/state.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::companion {

AppResult<void> announce_batch_changes(AppHandle& app, runtime::Notices notices);

}  // namespace lumenook_desktop_lib::document_drop::companion
