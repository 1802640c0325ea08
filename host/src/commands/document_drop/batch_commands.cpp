#include "commands/document_drop/batch_commands.hpp"

namespace lumenook_desktop_lib::commands::document_drop {

void register_batch_and_file_commands(CommandTable& table) {
    register_review_step_commands(table);
    register_file_move_commands(table);
    register_destination_commands(table);
    register_file_recovery_commands(table);
    register_cancel_retry_commands(table);
}

}  // namespace lumenook_desktop_lib::commands::document_drop
