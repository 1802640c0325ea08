// Drake's window records: both JSON forms read, every malformed form refused with its reason, and
// the writer's output read back unchanged.
#include "window_geometry.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lumenook_desktop_lib::state;

const DrakeWindowStatePayload kWindow{-4611686018427387904, {-1920, 0, 1280, 1024}, "main_window", true};

TEST(WindowGeometry, ReadsObjectAndArrayForms) {
    const char* texts[] = {
        R"({"hwnd":-4611686018427387904,"rect":{"x":-1920,"y":0,"width":1280,"height":1024},"source":"main_window","minimized":true})",
        // Any key order, unknown keys ignored at both levels.
        R"({"minimized":true,"extra":[1],"source":"main_window","rect":{"height":1024,"width":1280,"y":0,"x":-1920,"z":9},"hwnd":-4611686018427387904})",
        R"([-4611686018427387904,[-1920,0,1280,1024],"main_window",true])",
        R"([-4611686018427387904,{"x":-1920,"y":0,"width":1280,"height":1024},"main_window",true])",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        auto window = parse_drake_window_state(text);
        ASSERT_TRUE(window) << window.error();
        EXPECT_EQ(*window, kWindow);
    }
    auto rect = parse_overlay_window_rect(R"({"x":2147483647,"y":-2147483648,"width":0,"height":1})");
    ASSERT_TRUE(rect) << rect.error();
    EXPECT_EQ(*rect, (OverlayWindowRect{2147483647, -2147483648, 0, 1}));
}

TEST(WindowGeometry, RefusesMalformedRecords) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case rect_cases[] = {
        {R"({"x":1,"y":2,"width":3})", "missing field `height`"},
        {R"({"x":1,"y":2,"width":3,"height":null})", "invalid field `height`: invalid type: null, expected i32"},
        {R"({"x":1.0,"y":2,"width":3,"height":4})", "invalid field `x`: invalid type: floating point `1`, expected i32"},
        {R"({"x":"1","y":2,"width":3,"height":4})", "invalid field `x`: invalid type: string \"1\", expected i32"},
        {R"({"x":2147483648,"y":2,"width":3,"height":4})", "invalid field `x`: invalid value: integer `2147483648`, expected i32"},
        {R"({"x":1,"y":-2147483649,"width":3,"height":4})", "invalid field `y`: invalid value: integer `-2147483649`, expected i32"},
        {R"([1,2,3])", "invalid length 3, expected struct OverlayWindowRect with 4 elements"},
        {R"([1,2,3,4,5])", "invalid length 5, expected struct OverlayWindowRect with 4 elements"},
        {R"("1,2,3,4")", "invalid type: string \"1,2,3,4\", expected struct OverlayWindowRect"},
        {R"({"x":1,"x":1,"y":2,"width":3,"height":4})", "duplicate key \"x\""},
    };
    for (const auto& c : rect_cases) {
        SCOPED_TRACE(c.text);
        auto rect = parse_overlay_window_rect(c.text);
        ASSERT_FALSE(rect);
        EXPECT_EQ(rect.error(), c.error);
    }
    const Case window_cases[] = {
        {R"({"hwnd":1,"rect":[0,0,1,1],"source":"main_window"})", "missing field `minimized`"},
        {R"({"hwnd":1,"rect":[0,0,1,1],"source":"main_window","minimized":0})",
         "invalid field `minimized`: invalid type: integer `0`, expected a boolean"},
        {R"({"hwnd":9223372036854775808,"rect":[0,0,1,1],"source":"main_window","minimized":false})",
         "invalid field `hwnd`: invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"hwnd":1,"rect":{"x":0,"y":0,"width":1},"source":"main_window","minimized":false})",
         "invalid field `rect`: missing field `height`"},
        {R"({"hwnd":1,"rect":[0,0,1,1],"source":null,"minimized":false})",
         "invalid field `source`: invalid type: null, expected a string"},
        {R"([1,[0,0,1,1],"main_window"])", "invalid length 3, expected struct DrakeWindowStatePayload with 4 elements"},
        {R"(null)", "invalid type: null, expected struct DrakeWindowStatePayload"},
        {R"({"hwnd":1,"rect":{"x":0,"y":0,"y":0,"width":1,"height":1},"source":"s","minimized":false})", "duplicate key \"y\""},
    };
    for (const auto& c : window_cases) {
        SCOPED_TRACE(c.text);
        auto window = parse_drake_window_state(c.text);
        ASSERT_FALSE(window);
        EXPECT_EQ(window.error(), c.error);
    }
}

TEST(WindowGeometry, WritesFieldOrderAndReadsItsOwnOutput) {
    const auto written = drake_window_state_json(kWindow);
    EXPECT_EQ(written.dump(),
              R"({"hwnd":-4611686018427387904,"rect":{"x":-1920,"y":0,"width":1280,"height":1024},"source":"main_window","minimized":true})");
    auto back = read_drake_window_state(written);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, kWindow);
    // Command arguments decode through the same reader.
    EXPECT_EQ(DrakeWindowStatePayload::decode_arg(written), back);
}

}  // namespace
