#include "commands/drake_capture.hpp"
#include "commands/bytes_field.hpp"

#include <utility>

#include <common/json.hpp>
#include <common/json_record.hpp>
#include <common/text.hpp>
#include <fmt/format.h>

#include "app_identity.hpp"
#include "commands/drake_ssn.hpp"
#include "commands/overlay.hpp"
#include "commands/sidecar.hpp"
#include "drake_documents/services.hpp"
#include "logging/logging.hpp"
#include "sidecar_lifecycle.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::commands::drake_capture {
namespace {

namespace common = lumenook::common;
namespace fs = std::filesystem;

const logging::Logger log{kLogTarget};

// The sidecar's reply as the host reads it; other members ("pages", "timings") are ignored.
struct SidecarCapture {
    std::string outcome;
    std::string message;
    std::optional<std::string> file_path;
    std::optional<std::string> reason;
};

tl::expected<SidecarCapture, std::string> decode_sidecar_capture(std::string_view body) {
    auto parsed = common::parse_json(body);
    if (!parsed) return tl::unexpected(fmt::format("Unreadable Drake 1040 capture reply: {}", parsed.error().message));
    static constexpr common::RecordField kFields[] = {{"outcome"}, {"message"}, {"file_path"}, {"reason"}};
    const auto text = [](const auto& v) { return common::read_json_text(v); };
    const auto fail = [](std::string reason) {
        return tl::unexpected(fmt::format("Malformed Drake 1040 capture reply: {}", reason));
    };
    auto at = common::locate_record_fields(*parsed, "struct SidecarCapture", kFields);
    if (!at) return fail(at.error());
    SidecarCapture out;
    auto outcome = common::read_required_field((*at)[0], "outcome", text);
    if (!outcome) return fail(outcome.error());
    out.outcome = std::move(*outcome);
    auto message = common::read_optional_field((*at)[1], "message", text);
    auto file_path = common::read_optional_field((*at)[2], "file_path", text);
    auto reason = common::read_optional_field((*at)[3], "reason", text);
    for (const auto* field : {&message, &file_path, &reason}) {
        if (!*field) return fail(field->error());
    }
    out.message = message->value_or("");
    out.file_path = std::move(*file_path);
    out.reason = std::move(*reason);
    return out;
}

DrakeCaptureResult skipped(std::string reason, std::string message) {
    return {"skipped", std::move(reason), std::move(message), std::nullopt};
}

bool is_capture_file_name(const fs::path& name) {
    const auto text = platform::unicode_text(name);
    if (!text || text->size() != 36 || !text->ends_with(".png")) return false;
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = (*text)[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

// The identifier to send: the typed one when it holds more than white space, else the scan's.
std::optional<std::string> choose_identifier(AppState& state, const CaptureRequest& request) {
    if (request.entered_ssn && !common::text::trim_white_space(*request.entered_ssn).empty()) return request.entered_ssn;
    return drake_ssn::client_identifier(state, request.match_key);
}

// Steps with the sidecar: ready it, send the capture, read the reply and the image.
AppResult<DrakeCaptureResult> ask_sidecar(AppHandle& app, AppState& state, const CaptureRequest& request,
                                          const std::string& ssn, platform::FileSystem& files, const fs::path& folder) {
    auto ready = sidecar::ensure_sidecar_ready(app, state);
    if (!ready) return tl::unexpected(ready.error());
    const auto endpoint = sidecar::ready_sidecar_endpoint(state, ready->first, std::move(ready->second));
    const Json body = {{"platform", "drake_desktop"},
                       {"ssn", ssn},
                       {"first_name", request.first_name},
                       {"last_name", request.last_name},
                       {"tax_year", request.tax_year},
                       {"out_dir", platform::path_text(folder)}};
    auto http_request = lumenook_desktop_lib::sidecar::sidecar_request(
        "POST", endpoint, kCaptureRoute,
        std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().real_duration(kCaptureBudget)));
    http_request.body = body.dump();
    http_request.headers.emplace_back("Content-Type", "application/json");
    auto& services = sidecar_lifecycle::sidecar_services(app);
    auto reply = lumenook_desktop_lib::sidecar::send_to_sidecar(*services.http, *services.processes, endpoint, http_request);
    if (!reply) {
        if (reply.error().kind == common::HttpErrorKind::Timeout)
            return tl::unexpected(AppError::sidecar(fmt::format("Drake 1040 capture timed out after {} seconds", kCaptureBudget.count())));
        return tl::unexpected(AppError::sidecar(fmt::format("Sidecar not reachable: {}", reply.error().message)));
    }
    if (reply->status < 200 || reply->status > 299)
        return tl::unexpected(error::sidecar_response_error("Drake 1040 capture failed", reply->status, reply->body));
    auto capture = decode_sidecar_capture(reply->body);
    if (!capture) return tl::unexpected(AppError::sidecar(std::move(capture.error())));
    if (capture->outcome == "captured" && capture->file_path)
        return take_captured_image(files, folder, platform::path_from_text(*capture->file_path));
    return DrakeCaptureResult{std::move(capture->outcome), std::move(capture->reason), std::move(capture->message), std::nullopt};
}

}  // namespace

Json capture_result_json(DrakeCaptureResult result) {
    Json out;
    out["outcome"] = std::move(result.outcome);
    out["reason"] = result.reason ? Json(std::move(*result.reason)) : Json(nullptr);
    out["message"] = std::move(result.message);
    if (result.bytes)
        serialize_bytes_field(out, std::move(*result.bytes));
    else
        out["bytes"] = nullptr;
    return out;
}

std::optional<fs::path> capture_folder(platform::FileSystem& files) {
    const auto local = files.local_app_data();
    if (!local) return std::nullopt;
    return *local / std::string(kAppIdentifier) / std::string(kCaptureFolder);
}

AppResult<DrakeCaptureResult> take_captured_image(platform::FileSystem& files, const fs::path& folder, const fs::path& file) {
    if (file.parent_path() != folder) return skipped("capture_failed", std::string(kOutsideMessage));
    const auto refused = [] { return skipped("capture_failed", std::string(kNotPlainFileMessage)); };
    if (!is_capture_file_name(file.filename())) return refused();
    // A link or a second name of another file would read that file into the page: judge the file this
    // handle opened, not the name.
    const auto canonical_folder = files.canonical(folder);
    if (!canonical_folder) return refused();
    auto opened = files.open_read(file);
    if (!opened) return tl::unexpected(AppError::internal(opened.error().description));
    const auto really = (*opened)->final_path();
    const auto metadata = (*opened)->metadata();
    if (!really || *really != *canonical_folder / file.filename() || !metadata ||
        metadata->kind != platform::FileKind::File || metadata->hard_links != 1)
        return refused();
    auto content = platform::read_to_end(**opened);
    if (!content) return tl::unexpected(AppError::internal(content.error().description));
    opened->reset();
    (void)files.remove_file(file);
    return DrakeCaptureResult{"captured", std::nullopt, "", std::vector<std::uint8_t>(content->begin(), content->end())};
}

AppResult<DrakeCaptureResult> capture_return_1040(AppHandle& app, const CaptureRequest& request) {
    auto& state = app.state<AppState>();
    const auto ssn = choose_identifier(state, request);
    if (!ssn) return skipped("no_ssn", std::string(kNoSsnMessage));
    auto& files = *lumenook_desktop_lib::drake_documents::cabinet_services(app).fs;
    const auto folder = capture_folder(files);
    if (!folder) return tl::unexpected(AppError::internal("The local application-data folder could not be determined."));

    auto outcome = ask_sidecar(app, state, request, *ssn, files, *folder);
    overlay::focus_main_window(app);
    if (!outcome && outcome.error().kind == AppErrorKind::SidecarBusy)
        outcome = skipped("drake_busy", std::move(outcome.error().message));
    if (outcome) {
        log.info({{"outcome", outcome->outcome},
                  {"reason", outcome->reason.value_or("")},
                  {"bytes", outcome->bytes ? outcome->bytes->size() : 0}},
                 "Drake 1040 capture");
    }
    return outcome;
}

void register_drake_capture_commands(CommandTable& table) {
    table.add(
        "desktop_drake_capture_return_1040", Execution::Async,
        [](CommandContext& ctx, std::string match_key, std::uint16_t tax_year, std::string first_name, std::string last_name,
           std::optional<std::string> entered_ssn) -> CommandResult {
            auto result = capture_return_1040(
                ctx.app, {std::move(match_key), tax_year, std::move(first_name), std::move(last_name), std::move(entered_ssn)});
            if (!result) return fail(result.error());
            return ok(capture_result_json(std::move(*result)));
        },
        required<std::string>("matchKey"), required<std::uint16_t>("taxYear"), required<std::string>("firstName"),
        required<std::string>("lastName"), optional<std::string>("enteredSsn"));
}

}  // namespace lumenook_desktop_lib::commands::drake_capture
