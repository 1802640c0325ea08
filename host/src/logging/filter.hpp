#pragma once
// Level filter: directives separated by ","; a bare level ("info") sets the level for every target, and
// "target=level" sets it for every target that begins with that module path, the longest match winning.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logging/logging.hpp"

namespace lumenook_desktop_lib::logging {

inline constexpr std::string_view kDefaultFilter = "info,lumenook_desktop_lib=debug";
// The variable that replaces the default filter when it holds valid directives.
inline constexpr const char* kFilterEnvVar = "LUMENOOK_DESKTOP_LOG";

class LevelFilter {
public:
    // None when any directive is not valid.
    static std::optional<LevelFilter> parse(std::string_view directives);
    // The default filter.
    static LevelFilter standard();
    // The variable's filter, or the default when it is unset or not valid.
    static LevelFilter from_env(const char* variable = kFilterEnvVar);

    bool allows(Level level, std::string_view target) const;

    static constexpr int kOff = 5;  // above every Level

private:
    struct Directive {
        std::string target;  // empty: every target
        int threshold = kOff;  // the lowest Level let through
    };
    std::vector<Directive> directives_;
};

// True when `target` is `module` or lies inside it ("a::b" is inside "a", "ab" is not).
bool target_in_module(std::string_view target, std::string_view module);

}  // namespace lumenook_desktop_lib::logging
