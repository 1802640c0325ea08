#pragma once
// The Document Drop database's file format as eleven numbered migration scripts.
#include <cstdint>
#include <span>

namespace lumenook_desktop_lib::document_drop::persistence {

struct Migration {
    std::int32_t version;
    const char* script;  // one batch of statements; assumes every earlier script has run
};

// Versions 1 to 11 in ascending order.
std::span<const Migration> document_drop_migrations();

}  // namespace lumenook_desktop_lib::document_drop::persistence
