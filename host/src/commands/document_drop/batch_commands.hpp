#pragma once
// The Document Drop commands that change a batch or its files, one registration per family, all in the
// frame of frame.hpp: the review steps (continue, back, save for later, resume), the destination and
// confirm-and-send, file selection and moves between batches, join and merge, file removal, staging
// retry and the encrypted-PDF password, cancel and the retries.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "commands/document_drop/frame.hpp"

namespace lumenook_desktop_lib::commands::document_drop {

void register_batch_and_file_commands(CommandTable& table);

void register_review_step_commands(CommandTable& table);
void register_file_move_commands(CommandTable& table);
void register_destination_commands(CommandTable& table);
void register_file_recovery_commands(CommandTable& table);
void register_cancel_retry_commands(CommandTable& table);

// Six upper-case letters or digits, each from one byte of a fresh random UUID (the byte modulo 36).
std::string generate_short_batch_id();
// Confirmation's row: queued, the destination, retention rule, short id and time, at revision
// expected + 1. RevisionConflict when the batch is no longer at `expected_revision`.
StoreResult<std::uint64_t> write_batch_confirmation(db::Connection& connection, const TenantScope& tenant,
                                                    const Uuid& batch_id, std::uint64_t expected_revision,
                                                    std::string_view short_id,
                                                    persistence::RetentionPolicy policy,
                                                    const persistence::DestinationContext& destination);

}  // namespace lumenook_desktop_lib::commands::document_drop
