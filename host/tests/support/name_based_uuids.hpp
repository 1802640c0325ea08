#pragma once
// Name-based UUIDs with known answers (other tools compute the same), so that every build's SHA-1 gives
// the ids the others gave: a group's id must not change with the platform.
#include <gtest/gtest.h>

#include <string_view>

#include "uuid.hpp"

namespace lumenook_desktop_lib::test_support {

struct NameBasedUuidCase {
    std::string_view namespace_id;
    std::string_view name;
    std::string_view expected;
};

inline constexpr NameBasedUuidCase kNameBasedUuids[] = {
    {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
    {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "", "4ebd0208-8328-5d69-8c44-ec50939c0967"},
    // The folder groups' namespace, a name in UTF-8 and one longer than a SHA-1 block.
    {"6ba7b812-9dad-11d1-80b4-00c04fd430c8", "group:folder:Smith, Jane — 2024",
     "b7cac6ef-87ee-50b6-b7f7-4d2d44bc2f72"},
    {"6ba7b812-9dad-11d1-80b4-00c04fd430c8",
     "group:folder:xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
     "77d6b1a6-e170-59dd-89fb-327f58cc8b23"},
};

inline void expect_known_name_based_uuids() {
    for (const auto& c : kNameBasedUuids) {
        SCOPED_TRACE(c.name);
        const auto id = Uuid::name_based(*Uuid::parse(c.namespace_id), c.name);
        ASSERT_TRUE(id) << id.error();
        EXPECT_EQ(id->to_string(), c.expected);
    }
}

}  // namespace lumenook_desktop_lib::test_support
