#pragma once
// `desktop_drake_capture_return_1040`: an image of one client's Form 1040 from Drake Tax, for the
// client import. The host picks the SSN (the one the preparer typed, else the cabinet scan's), makes
// sure the sidecar runs, has it capture the form as one PNG in the host's capture folder, reads and
// deletes that file and answers its bytes; then it brings the main window back to the front.
//
// The image is taken only from a plain file named by 32 hexadecimal digits and ".png" directly in the
// capture folder, checked through the handle it is read from; anything else is left where it is. The
// request body and the SSN never reach a log. The command takes no host-side Drake-operation slot:
// the sidecar's own lock refuses a capture beside a run, which answers as a "drake_busy" skip.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands/command_table.hpp"
#include "platform/file_system.hpp"

namespace lumenook_desktop_lib::commands::drake_capture {

inline constexpr std::string_view kLogTarget = "lumenook_desktop_lib::commands::drake_capture";
inline constexpr std::string_view kCaptureRoute = "/drake/capture-1040";
inline constexpr std::string_view kCaptureFolder = "drake-captures";
// The whole request, of the application clock's time; the sidecar bounds its own work at 170 s.
inline constexpr std::chrono::seconds kCaptureBudget{180};

inline constexpr std::string_view kNoSsnMessage = "No SSN for this client.";
inline constexpr std::string_view kOutsideMessage = "The capture was written outside the capture folder.";
inline constexpr std::string_view kNotPlainFileMessage = "The capture file is not a plain image file of the capture folder.";

struct CaptureRequest {
    std::string match_key;
    std::uint16_t tax_year = 0;
    std::string first_name;
    std::string last_name;
    std::optional<std::string> entered_ssn;
};

// The command's answer.
struct DrakeCaptureResult {
    std::string outcome;
    std::optional<std::string> reason;
    std::string message;
    std::optional<std::vector<std::uint8_t>> bytes;
};

// {"outcome", "reason", "message", "bytes"} in this order; "bytes" as a binary value (json_wire_text
// writes it as byte numbers).
Json capture_result_json(DrakeCaptureResult result);

// <local application data>/<application identifier>/drake-captures, or none.
std::optional<std::filesystem::path> capture_folder(platform::FileSystem& fs);

// The image the sidecar named, when it is a plain file "<32 hex digits>.png" directly in `folder`:
// read through one handle whose own path and metadata are checked, then deleted (a failed delete is
// ignored). A refusal is the "capture_failed" skip and leaves the file; a failed read is kind Internal.
AppResult<DrakeCaptureResult> take_captured_image(platform::FileSystem& fs, const std::filesystem::path& folder,
                                                  const std::filesystem::path& file);

AppResult<DrakeCaptureResult> capture_return_1040(AppHandle& app, const CaptureRequest& request);

void register_drake_capture_commands(CommandTable& table);

}  // namespace lumenook_desktop_lib::commands::drake_capture
