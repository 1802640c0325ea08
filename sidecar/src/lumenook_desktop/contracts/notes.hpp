#pragma once
// Review notes as the host sends them and as Drake's notes writers answer: shared by the sidecar's
// /write-notes route and the Drake layer's writers.
#include <optional>
#include <string>
#include <vector>

namespace lumenook_desktop::contracts {

struct NoteToWrite {
    std::string note_id;
    std::string screen_code;
    std::string label;
    std::string text;
    std::optional<std::string> updated_at;  // ISO 8601
};

struct WriteNotesResult {
    bool success = false;
    std::vector<std::string> written_note_ids{};
    std::string error_message{};
    bool capacity_reached = false;
};

}  // namespace lumenook_desktop::contracts
