#pragma once
// The command error object: what a failed host command answers the page with, and the display text the
// host's log lines show for a failed operation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

namespace lumenook_desktop_lib::error {

// Declaration order is the wire order and the numeric order.
enum class AppErrorKind : std::uint8_t {
    Auth,
    Network,
    Sidecar,
    SidecarBusy,
    Device,
    Run,
    Store,
    VersionMismatch,
    Internal,
};

// "Auth" ... "Internal", exactly as on the wire.
std::string_view kind_name(AppErrorKind kind);
// "Authentication failed: " ... "Internal error: ".
std::string_view display_prefix(AppErrorKind kind);

struct AppError {
    AppErrorKind kind = AppErrorKind::Internal;
    std::string message;

    static AppError auth(std::string m) { return {AppErrorKind::Auth, std::move(m)}; }
    static AppError network(std::string m) { return {AppErrorKind::Network, std::move(m)}; }
    static AppError sidecar(std::string m) { return {AppErrorKind::Sidecar, std::move(m)}; }
    static AppError sidecar_busy(std::string m) { return {AppErrorKind::SidecarBusy, std::move(m)}; }
    static AppError device(std::string m) { return {AppErrorKind::Device, std::move(m)}; }
    static AppError run(std::string m) { return {AppErrorKind::Run, std::move(m)}; }
    static AppError store(std::string m) { return {AppErrorKind::Store, std::move(m)}; }
    static AppError version_mismatch(std::string m) { return {AppErrorKind::VersionMismatch, std::move(m)}; }
    static AppError internal(std::string m) { return {AppErrorKind::Internal, std::move(m)}; }

    // The kind's prefix followed directly by the message.
    std::string display() const;
    // Diagnostics only: Kind("message").
    std::string debug() const;
    // {"kind": ..., "message": ...}, in this order, the message without the prefix.
    nlohmann::ordered_json wire() const;

    friend bool operator==(const AppError&, const AppError&) = default;
};

template <class T>
using AppResult = tl::expected<T, AppError>;

// A failed sidecar reply as an error: kind SidecarBusy for 409, else Sidecar; the message is the
// context, ": ", the status with its reason phrase and, when the reply says anything, " — " and its
// "detail" sentence (or the whole body when there is no string "detail"). `body` is none when the
// reply's body could not be read.
AppError sidecar_response_error(std::string_view context, int status, std::optional<std::string_view> body);

// A back-end reply whose status is not 2xx as an error of kind Run: its "message", else its "detail",
// when that is a non-blank string (given untrimmed); otherwise "<context>: <status>", with " — " and
// the body when the body is not blank. Logs "<context>: <status> — <body>" at WARN (target
// "lumenook_desktop_lib::error"). `body` is none when the reply's body could not be read.
AppError backend_response_error(std::string_view context, int status, std::optional<std::string_view> body);

}  // namespace lumenook_desktop_lib::error

namespace lumenook_desktop_lib {
using error::AppError;
using error::AppErrorKind;
using error::AppResult;
}  // namespace lumenook_desktop_lib
