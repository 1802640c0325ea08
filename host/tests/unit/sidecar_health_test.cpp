// Reading the sidecar's /health body.
#include "sidecar.hpp"

#include <gtest/gtest.h>

namespace {

using lumenook_desktop_lib::sidecar::decode_sidecar_health;
using lumenook_desktop_lib::sidecar::sidecar_health_json;
using lumenook_desktop_lib::sidecar::SidecarHealth;

const SidecarHealth kExpected{"ok", "1.2.3", "1", {"drake_tax_2025"}, true};

TEST(SidecarHealthDecoding, AcceptsEachSpelling) {
    const char* bodies[] = {
        R"({"status":"ok","sidecarVersion":"1.2.3","protocolVersion":"1","supportedAdapters":["drake_tax_2025"],"uiaAvailable":true})",
        R"({"status":"ok","sidecar_version":"1.2.3","protocol_version":"1","supported_adapters":["drake_tax_2025"],"uia_available":true,"extra":0})",
        R"({"uiaAvailable":true,"status":"ok","sidecar_version":"1.2.3","protocolVersion":"1","supported_adapters":["drake_tax_2025"]})",
        R"(["ok","1.2.3","1",["drake_tax_2025"],true])",
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        auto health = decode_sidecar_health(body);
        ASSERT_TRUE(health) << health.error();
        EXPECT_EQ(*health, kExpected);
    }
}

TEST(SidecarHealthDecoding, RefusesIncompleteDuplicatedOrMistypedBodies) {
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {R"({"status":"ok","sidecarVersion":"1","protocolVersion":"1","supportedAdapters":[]})", "missing field `uiaAvailable`"},
        {R"({"status":"ok","sidecarVersion":"1","sidecar_version":"1","protocolVersion":"1","supportedAdapters":[],"uiaAvailable":true})",
         "duplicate field `sidecarVersion`"},
        {R"({"status":1,"sidecarVersion":"1","protocolVersion":"1","supportedAdapters":[],"uiaAvailable":true})",
         "invalid type: integer, expected a string for field `status`"},
        {R"(["ok","1","1",[]])", "invalid length 4, expected an array of 5 values"},
        {R"("ok")", "invalid type: string, expected an object for field `SidecarHealth`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto health = decode_sidecar_health(c.body);
        ASSERT_FALSE(health);
        EXPECT_EQ(health.error(), c.error);
    }
    EXPECT_FALSE(decode_sidecar_health("not json"));
    EXPECT_FALSE(decode_sidecar_health(R"({"status":"ok","status":"ok"})"));
}

TEST(SidecarHealthDecoding, WritesCamelCaseInFieldOrder) {
    EXPECT_EQ(sidecar_health_json(kExpected).dump(),
              R"({"status":"ok","sidecarVersion":"1.2.3","protocolVersion":"1","supportedAdapters":["drake_tax_2025"],"uiaAvailable":true})");
}

}  // namespace
