#include "common/json.hpp"

#include <set>
#include <vector>

namespace lumenook::common {

namespace {

struct DuplicateKey {
    std::string key;
};

template <class J>
tl::expected<J, JsonError> parse_impl(std::string_view text, JsonReadOptions options) {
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
        return tl::unexpected(JsonError{"duplicate key \"" + dup.key + "\"", 0});
    } catch (const nlohmann::json::parse_error& e) {
        return tl::unexpected(JsonError{e.what(), e.byte});
    } catch (const std::exception& e) {
        return tl::unexpected(JsonError{e.what(), 0});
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
