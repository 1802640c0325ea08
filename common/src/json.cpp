#include "common/json.hpp"

#include <optional>
#include <set>
#include <vector>

namespace lumenook::common {

namespace {

struct DuplicateKey {
    std::string key;
};

// Error texts end up in replies and logs, so they never carry the input's own bytes: the parser's
// "last read" excerpt (raw bytes, possibly not UTF-8) is cut off, and anything else outside printable
// ASCII is replaced.
std::string without_input(std::string_view message) {
    if (const auto cut = message.find("; last read:"); cut != std::string_view::npos) message = message.substr(0, cut);
    std::string out;
    out.reserve(message.size());
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(byte >= 0x20 && byte < 0x7f ? c : '?');
    }
    return out;
}

// A key in double quotes, escaped to ASCII and cut at 64 characters.
std::string quoted_key(const std::string& key) {
    constexpr std::size_t kMax = 64;
    const bool long_key = key.size() > kMax;
    std::string shown = long_key ? key.substr(0, kMax) : key;
    // A cut in the middle of a character leaves bytes that are not UTF-8; the dump replaces them.
    auto text = Json(shown).dump(-1, ' ', /*ensure_ascii=*/true, Json::error_handler_t::replace);
    if (long_key) text.insert(text.size() - 1, "...");
    return text;
}

// Deeper nesting is refused before it is parsed: whatever walks a value afterwards (writing it, the
// readers of records that hold records of their own kind) recurses once per level, and no text this
// system reads nests more than a few levels.
constexpr std::size_t kMaxDepth = 256;

// Where the text first opens a level deeper than kMaxDepth, if it does (brackets inside strings do
// not count).
std::optional<std::size_t> too_deep_at(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return i;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

template <class J>
tl::expected<J, JsonError> parse_impl(std::string_view text, JsonReadOptions options) {
    if (const auto at = too_deep_at(text)) {
        return tl::unexpected(JsonError{"nesting deeper than " + std::to_string(kMaxDepth) + " levels", *at});
    }
    // Per open object: the keys seen so far and whether one came twice.
    struct OpenObject {
        std::set<std::string> keys;
        bool duplicated = false;
    };
    std::vector<OpenObject> open_objects;
    typename J::parser_callback_t callback = nullptr;
    if (options.refuse_duplicate_keys || options.null_objects_with_duplicate_keys) {
        callback = [&open_objects, options](int, typename J::parse_event_t event, J& parsed) {
            using E = typename J::parse_event_t;
            switch (event) {
                case E::object_start:
                    open_objects.emplace_back();
                    break;
                case E::object_end:
                    if (!open_objects.empty()) {
                        if (open_objects.back().duplicated) parsed = nullptr;
                        open_objects.pop_back();
                    }
                    break;
                case E::key: {
                    auto key = parsed.template get<std::string>();
                    if (!open_objects.empty() && !open_objects.back().keys.insert(key).second) {
                        if (options.refuse_duplicate_keys) throw DuplicateKey{std::move(key)};
                        open_objects.back().duplicated = true;
                    }
                    break;
                }
                default:
                    break;
            }
            return true;
        };
    }
    try {
        return J::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    } catch (const DuplicateKey& dup) {
        return tl::unexpected(JsonError{"duplicate key " + quoted_key(dup.key), 0});
    } catch (const nlohmann::json::parse_error& e) {
        return tl::unexpected(JsonError{without_input(e.what()), e.byte});
    } catch (const std::exception& e) {
        return tl::unexpected(JsonError{without_input(e.what()), 0});
    }
}

}  // namespace

tl::expected<Json, JsonError> parse_json(std::string_view text, JsonReadOptions options) {
    return parse_impl<Json>(text, options);
}

tl::expected<OrderedJson, JsonError> parse_ordered_json(std::string_view text, JsonReadOptions options) {
    return parse_impl<OrderedJson>(text, options);
}

}  // namespace lumenook::common
