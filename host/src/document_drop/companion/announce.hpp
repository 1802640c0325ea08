#pragma once
// Telling the front end about the batch changes of one intake pass, and bringing the companion up on a
// batch that needs the user. Every change emits its event, in the pass's order
// ("document-drop://batch-updated" with its reason, or "document-drop://attention-required"); events
// are not de-duplicated. A change of the reasons file_state_changed or attention_required, and every
// attention notice, asks for an automatic show of the companion on its batch, at most once per batch
// per call, and not when the visible companion already shows it. The tray is refreshed once at the
// end of a non-empty list.
//
// A failing show (or its preserve decision) ends the call there: the later changes are neither emitted
// nor shown, the tray is not refreshed, and that error is returned; else the refresh's.
//
// The supervisor calls this after every pass, also with an empty list (nothing happens), and waits.
#include <cstdint>

#include "app.hpp"
#include "document_drop/events.hpp"
#include "document_drop/runtime/state.hpp"
#include "error.hpp"

namespace lumenook_desktop_lib::document_drop::companion {

AppResult<void> announce_batch_changes(AppHandle& app, runtime::Notices notices);

// One batch change told from a background job: a task on the runtime's pool emits
// "document-drop://batch-updated" {localBatchId, revision, reason} and then refreshes the tray; the
// maintenance worker is woken (when the runtime record is registered). Returns at once; failures are
// dropped.
void spawn_batch_updated_notification(AppHandle& app, const Uuid& local_batch_id, std::uint64_t revision,
                                      BatchUpdateReason reason);

}  // namespace lumenook_desktop_lib::document_drop::companion
