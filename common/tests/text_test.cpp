#include "common/text.hpp"

#include <gtest/gtest.h>

namespace {

using lumenook::common::case_fold;

TEST(CaseFold, FoldsLetterCaseAcrossScripts) {
    struct Case {
        const char* a;
        const char* b;
    };
    for (const auto& c : {Case{"CONTINUE", "Continue"}, Case{"STRASSE", "Straße"}, Case{"ΣΊΣΥΦΟΣ", "σίσυφος"},
                          Case{"", ""}}) {
        EXPECT_EQ(case_fold(c.a), case_fold(c.b)) << c.a;
    }
    EXPECT_NE(case_fold("Continue"), case_fold("Cancel"));
    EXPECT_EQ(case_fold("OK"), "ok");
}

}  // namespace
