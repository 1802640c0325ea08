#pragma once
// The command table: every host command the pages may call, with how it runs (on the main thread or as
// its own task on the shared runtime), its JSON parameters in order and its body. Each command family
// registers its commands from `register_<family>_commands(CommandTable&)`:
//
//     table.add("log_frontend", Execution::Sync,
//               [](CommandContext& ctx, std::string level, std::optional<std::string> scope,
//                  std::string message) -> CommandResult { ...; return ok(); },
//               required<std::string>("level"), optional<std::string>("scope"), required<std::string>("message"));
//
// Parameters are decoded in order before the body runs; the first failure answers the call with
//     invalid args `<key>` for command `<command>`: <reason>
// and the body does not run. Keys no parameter names are ignored; JSON null for an optional parameter
// is the same as an absent key.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <common/json_record.hpp>
#include <fmt/format.h>
#include <tl/expected.hpp>

#include "app.hpp"
#include "error.hpp"
#include "platform/desktop.hpp"

namespace lumenook_desktop_lib::commands {

using Json = platform::Json;

enum class Execution { Async, Sync };

// A body's answer: the value that resolves the call, or the JSON that rejects it (the command error
// object, or a plain text where the command's own rules say so).
using CommandResult = tl::expected<Json, Json>;

inline CommandResult ok() { return Json(nullptr); }
inline CommandResult ok(Json value) { return value; }
inline tl::unexpected<Json> fail(const AppError& error) { return tl::unexpected(Json(error.wire())); }
inline tl::unexpected<Json> fail_text(std::string text) { return tl::unexpected(Json(std::move(text))); }
// A body result with the command error object as its error.
template <class T>
CommandResult from_app_result(const AppResult<T>& result) {
    if (!result) return fail(result.error());
    if constexpr (std::is_void_v<T>) return ok();
    else return ok(Json(*result));
}

// What a body gets besides its decoded arguments.
struct CommandContext {
    AppHandle& app;
    std::string command;
    std::string window_label;  // the calling window
};

// ---- decoding ---------------------------------------------------------------------------------

// The decoder's description of a mismatch ("invalid type: integer `5`, expected a string").
std::string describe_unexpected(const Json& value);
std::string invalid_type(const Json& value, std::string_view expected);

// How a JSON value becomes a parameter of type T. Specialise it for a family's own argument types
// (or give the type a static `decode_arg(const Json&) -> tl::expected<T, std::string>`).
template <class T, class = void>
struct ArgDecoder {
    static tl::expected<T, std::string> decode(const Json& value) { return T::decode_arg(value); }
};

template <>
struct ArgDecoder<Json> {
    static tl::expected<Json, std::string> decode(const Json& value) { return value; }
};

template <>
struct ArgDecoder<std::string> {
    static tl::expected<std::string, std::string> decode(const Json& value) {
        if (!value.is_string()) return tl::unexpected(invalid_type(value, "a string"));
        return value.get<std::string>();
    }
};

template <>
struct ArgDecoder<bool> {
    static tl::expected<bool, std::string> decode(const Json& value) {
        if (!value.is_boolean()) return tl::unexpected(invalid_type(value, "a boolean"));
        return value.get<bool>();
    }
};

template <>
struct ArgDecoder<double> {
    static tl::expected<double, std::string> decode(const Json& value) {
        if (!value.is_number()) return tl::unexpected(invalid_type(value, "f64"));
        return value.get<double>();
    }
};

template <class I>
struct ArgDecoder<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
    static tl::expected<I, std::string> decode(const Json& value) { return lumenook::common::read_json_integer<I>(value); }
};

template <class T>
struct ArgDecoder<std::optional<T>> {
    static tl::expected<std::optional<T>, std::string> decode(const Json& value) {
        if (value.is_null()) return std::optional<T>();
        auto inner = ArgDecoder<T>::decode(value);
        if (!inner) return tl::unexpected(inner.error());
        return std::optional<T>(std::move(*inner));
    }
};

template <class T>
struct ArgDecoder<std::vector<T>> {
    static tl::expected<std::vector<T>, std::string> decode(const Json& value) {
        if (!value.is_array()) return tl::unexpected(invalid_type(value, "a sequence"));
        std::vector<T> out;
        out.reserve(value.size());
        for (const auto& item : value) {
            auto v = ArgDecoder<T>::decode(item);
            if (!v) return tl::unexpected(v.error());
            out.push_back(std::move(*v));
        }
        return out;
    }
};

// One JSON parameter: its camelCase key and whether it may be absent (T is then std::optional<U>).
template <class T>
struct Param {
    using type = T;
    std::string_view key;
    bool is_optional;
};

template <class T>
constexpr Param<T> required(std::string_view key) {
    return {key, false};
}
template <class T>
constexpr Param<std::optional<T>> optional(std::string_view key) {
    return {key, true};
}

template <class T>
struct is_std_optional : std::false_type {};
template <class U>
struct is_std_optional<std::optional<U>> : std::true_type {};

std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_message(std::string_view key, std::string_view command);

// Decodes one parameter from the argument object.
template <class T>
tl::expected<T, std::string> decode_param(const Json& args, std::string_view command, const Param<T>& param) {
    const Json* value = nullptr;
    if (args.is_object()) {
        if (auto it = args.find(param.key); it != args.end()) value = &*it;
    }
    if (!value) {
        if constexpr (is_std_optional<T>::value) {
            if (param.is_optional) return T{};
        }
        return tl::unexpected(missing_key_message(param.key, command));
    }
    auto decoded = ArgDecoder<T>::decode(*value);
    if (!decoded) return tl::unexpected(invalid_args_message(param.key, command, decoded.error()));
    return std::move(*decoded);
}

// ---- the table ----------------------------------------------------------------------------------

// A command's decoding and body together: answers the decoding failure or the body's result.
using CommandRunner = std::function<CommandResult(CommandContext&, const Json& args)>;

struct CommandEntry {
    std::string name;
    Execution execution = Execution::Async;
    CommandRunner run;
};

class CommandTable {
public:
    // Adds a command; `body` takes the context and the decoded parameters in order. A name that is
    // already in the table is a programming error and aborts.
    template <class Body, class... T>
    void add(std::string name, Execution execution, Body body, Param<T>... params) {
        CommandRunner runner = [body = std::move(body), params = std::make_tuple(params...)](
                                   CommandContext& ctx, const Json& args) -> CommandResult {
            return decode_and_call(ctx, args, body, params, std::index_sequence_for<T...>{});
        };
        add_entry(CommandEntry{std::move(name), execution, std::move(runner)});
    }

    // The entry whose name equals `name` byte for byte, or null.
    const CommandEntry* find(std::string_view name) const;
    std::size_t size() const { return entries_.size(); }
    std::vector<std::string> names() const;

private:
    void add_entry(CommandEntry entry);

    template <class Body, class Tuple, std::size_t... I>
    static CommandResult decode_and_call(CommandContext& ctx, const Json& args, const Body& body, const Tuple& params,
                                         std::index_sequence<I...>) {
        std::tuple<std::optional<typename std::tuple_element_t<I, Tuple>::type>...> decoded;
        std::optional<std::string> failure;
        // In parameter order; stops at the first failure.
        ((failure ? void() : [&] {
            auto v = decode_param(args, ctx.command, std::get<I>(params));
            if (v) std::get<I>(decoded).emplace(std::move(*v));
            else failure = std::move(v.error());
        }()), ...);
        if (failure) return fail_text(std::move(*failure));
        return body(ctx, std::move(*std::get<I>(decoded))...);
    }

    std::map<std::string, CommandEntry, std::less<>> entries_;
};

}  // namespace lumenook_desktop_lib::commands
