#include "logging/filter.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace lumenook_desktop_lib::logging {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// The lowest level a directive lets through (kOff: none); nullopt when `word` is not a level word.
std::optional<int> parse_level(std::string_view word) {
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "trace") return static_cast<int>(Level::Trace);
    if (lower == "debug") return static_cast<int>(Level::Debug);
    if (lower == "info") return static_cast<int>(Level::Info);
    if (lower == "warn") return static_cast<int>(Level::Warn);
    if (lower == "error") return static_cast<int>(Level::Error);
    if (lower == "off") return LevelFilter::kOff;
    return std::nullopt;
}

bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    return std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.'; });
}

}  // namespace

bool target_in_module(std::string_view target, std::string_view module) {
    if (target.substr(0, module.size()) != module) return false;
    return target.size() == module.size() || target.substr(module.size(), 2) == "::";
}

std::optional<LevelFilter> LevelFilter::parse(std::string_view text) {
    LevelFilter filter;
    bool any = false;
    while (true) {
        const auto comma = text.find(',');
        const std::string_view part = trim(text.substr(0, comma));
        if (!part.empty()) {
            Directive d;
            if (const auto eq = part.find('='); eq == std::string_view::npos) {
                auto level = parse_level(part);
                if (!level) return std::nullopt;
                d.threshold = *level;
            } else {
                const auto target = trim(part.substr(0, eq));
                auto level = parse_level(trim(part.substr(eq + 1)));
                if (!valid_target(target) || !level) return std::nullopt;
                d.target = std::string(target);
                d.threshold = *level;
            }
            filter.directives_.push_back(std::move(d));
            any = true;
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (!any) return std::nullopt;
    return filter;
}

LevelFilter LevelFilter::standard() { return *parse(kDefaultFilter); }

LevelFilter LevelFilter::from_env(const char* variable) {
    if (const char* value = std::getenv(variable)) {
        if (auto parsed = parse(value)) return *parsed;
    }
    return standard();
}

bool LevelFilter::allows(Level level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& d : directives_) {
        if (d.target.empty() || target_in_module(target, d.target)) {
            // Later directives of the same length win, so "info,debug" means debug.
            if (!best || d.target.size() >= best->target.size()) best = &d;
        }
    }
    return best && static_cast<int>(level) >= best->threshold;
}

}  // namespace lumenook_desktop_lib::logging
