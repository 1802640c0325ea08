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
    std::vector<std::set<std::string>> open_objects;
    typename J::parser_callback_t callback = nullptr;
    if (options.refuse_duplicate_keys) {
        callback = [&open_objects](int, typename J::parse_event_t event, J& parsed) {
            using E = typename J::parse_event_t;
            switch (event) {
                case E::object_start:
                    open_objects.emplace_back();
                    break;
                case E::object_end:
                    if (!open_objects.empty()) open_objects.pop_back();
                    break;
                case E::key: {
                    auto key = parsed.template get<std::string>();
                    if (!open_objects.empty() && !open_objects.back().insert(key).second) {
                        throw DuplicateKey{std::move(key)};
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
