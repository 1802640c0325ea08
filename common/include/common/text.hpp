#pragma once
// Unicode text operations the programs share. Texts are UTF-8; invalid sequences become U+FFFD.
#include <string>
#include <string_view>

namespace lumenook::common {

// Full Unicode case folding (ICU's default folding): "CONTINUE", "Continue" and "continue" fold alike,
// and so do "STRASSE" and "Straße". For comparing labels without regard to letter case, not for display.
std::string case_fold(std::string_view text);

}  // namespace lumenook::common
