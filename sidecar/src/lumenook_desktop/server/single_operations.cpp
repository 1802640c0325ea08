#include "lumenook_desktop/server/single_operations.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include <common/random.hpp>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/timed_call.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::server::single_operations {

namespace fs = std::filesystem;
using adapters::DrakeDesktopAdapter;
using adapters::ReturnSetupResult;

namespace {

const logging::Logger log{"lumenook_desktop.server.single_operations"};

bool blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// The back-end client of one operation, closed whatever happens.
struct BackendSession {
    std::shared_ptr<client::BackendClient> client;
    BackendSession(const RunnerSeams& seams, const models::OperationContext& ctx)
        : client(std::make_shared<client::BackendClient>(ctx.backend_base_url, ctx.automation_token, ctx.run_id,
                                                         ctx.platform, ctx.client_id, ctx.tax_year, seams.http,
                                                         seams.clock, seams.env)) {}
    ~BackendSession() { client->aclose(); }
    BackendSession(const BackendSession&) = delete;
    BackendSession& operator=(const BackendSession&) = delete;
};

// The terminal event: completed without errors, or failed with the one message.
client::Result<void> post_terminal(client::BackendClient& backend, const RunnerSeams& seams,
                                   const std::optional<std::string>& failure) {
    contracts::RunResult result;
    result.run_id = backend.run_id();
    result.state = failure ? "failed" : "completed";
    if (failure) result.errors.push_back(*failure);
    result.completed_at = seams.clock->system_now();
    return backend.post_event(result);
}

// The platform's Drake adapter, or the sentence why there is none.
std::unique_ptr<adapters::PlatformAdapter> make_adapter(const adapters::AdapterRegistry& registry,
                                                        const std::string& platform, std::string& failure) {
    if (!registry.contains(platform)) {
        failure = fmt::format("No adapter registered for platform '{}'", platform);
        return nullptr;
    }
    auto adapter = registry.create(platform);
    if (!adapter) failure = fmt::format("No adapter registered for platform '{}'", platform);
    return adapter;
}

bool findable(const contracts::DesktopJobInitResponse& job) {
    const auto& cr = job.create_return;
    const bool payload = cr && !blank(cr->ssn) && !blank(cr->first_name) && !blank(cr->last_name);
    return payload || (job.client_ref.ssn && !blank(*job.client_ref.ssn));
}

// What differs between the operations in opening the return.
struct OpenTexts {
    std::string unsupported;
    std::function<std::string(const ReturnSetupResult&)> mismatch;  // the adapter cannot switch
    std::string switch_failed;                                      // empty: the default
    std::string fallback;
    bool may_switch = true;
};

// Opens the client's return (switching away from another client's when allowed); the final setup
// result, or the failure sentence.
tl::expected<ReturnSetupResult, std::string> open_client_return(adapters::PlatformAdapter& platform,
                                                                const contracts::DesktopJobInitResponse& job,
                                                                const OpenTexts& texts, adapters::Narration narrate = {}) {
    auto* adapter = dynamic_cast<DrakeDesktopAdapter*>(&platform);
    if (!adapter) return tl::unexpected(texts.unsupported);
    std::stop_source cancel;  // the operation's own, never set
    auto result = adapter->ensure_return_open(job.client_ref, job.create_return, cancel.get_token(), std::move(narrate));
    if (result.identity_confirm_required) {
        if (!texts.may_switch) return tl::unexpected(texts.mismatch(result));
        result = adapter->switch_to_expected_return(job.client_ref, job.create_return, cancel.get_token());
        if (!result.success && !texts.switch_failed.empty())
            return tl::unexpected(result.error_message.empty() ? texts.switch_failed : result.error_message);
    }
    if (!result.success) return tl::unexpected(result.error_message.empty() ? texts.fallback : result.error_message);
    return result;
}

std::string preview_or(const ReturnSetupResult& r, const std::string& fallback) {
    return r.pause_dialog && !r.pause_dialog->message_preview.empty() ? r.pause_dialog->message_preview : fallback;
}

// Fails an operation of the common frame: logs, posts the failed terminal event (a failed post is
// raised when `post_failure_raises`, else logged with `post_failure_line`).
struct Failing {
    const RunnerSeams& seams;
    client::BackendClient& backend;
    std::string prefix;
    bool post_failure_raises = true;
    std::string post_failure_line{};

    void operator()(const std::string& message) const {
        log.error("{}{}", prefix, message);
        if (auto posted = post_terminal(backend, seams, message); !posted) {
            if (post_failure_raises)
                throw std::runtime_error(prefix + "could not post the terminal failure event: " + posted.error().message);
            log.error("{}{}", prefix, post_failure_line);
        }
    }
};

// --- open return and navigate ---

template <class Specific>
models::OperationResult open_or_navigate(const RunnerSeams& seams, const models::OperationContext& ctx,
                                         const adapters::AdapterRegistry& registry, const std::string& prefix,
                                         const OpenTexts& texts, const std::string& verify_default,
                                         const std::string& unrecorded, bool post_failure_raises, Specific specific) {
    BackendSession session(seams, ctx);
    const Failing fail{seams, *session.client, prefix, post_failure_raises, "failed to post terminal failure event"};
    const auto failed = [&](const std::string& message) {
        fail(message);
        return models::OperationResult{false, message};
    };
    std::string why;
    auto platform = make_adapter(registry, ctx.platform, why);
    if (!platform) return failed(why);
    if (const auto ready = platform->preflight_check(); !ready.ok) return failed(ready.message);
    const auto job = session.client->job_init();
    if (!job) {
        log.error("{}job_init failed: {}", prefix, job.error().message);
        return failed("Failed to load client return data: " + job.error().message);
    }
    if (!findable(*job)) return failed("Cannot open this return in Drake \u2014 the client is missing SSN or name.");
    const auto opened = open_client_return(*platform, *job, texts);
    if (!opened) return failed(opened.error());
    auto& adapter = dynamic_cast<DrakeDesktopAdapter&>(*platform);
    if (const auto connected = adapter.connect_and_verify(job->client_ref, /*verify_identity=*/false); !connected.ok)
        return failed(connected.message.empty() ? verify_default : connected.message);
    auto message = specific(adapter, *session.client, *job);
    if (!message) return failed(message.error());
    adapter.restore_focus();
    if (auto posted = post_terminal(*session.client, seams, std::nullopt); !posted)
        return models::OperationResult{false, fmt::format(fmt::runtime(unrecorded), posted.error().message)};
    return models::OperationResult{true, *message};
}

models::OperationResult execute_open_return(const RunnerSeams& seams, const models::OpenReturnRequest& request,
                                            const adapters::AdapterRegistry& registry) {
    const auto& ctx = request.context;
    const OpenTexts texts{
        .unsupported = fmt::format("Platform '{}' does not support return setup", ctx.platform),
        .mismatch = [](const ReturnSetupResult& r) {
            return preview_or(r, "Open Drake return does not match expected client identity.");
        },
        .switch_failed = "Failed to switch Drake to the expected return.",
        .fallback = "Failed to open return in Drake."};
    return open_or_navigate(seams, ctx, registry, "OpenReturnRunner: ", texts,
                            "Failed to verify Drake connection after opening return.",
                            "Return opened in Drake but failed to record completion: {}", true,
                            [&](DrakeDesktopAdapter&, client::BackendClient&, const contracts::DesktopJobInitResponse&)
                                -> tl::expected<std::string, std::string> {
                                log.info("OpenReturnRunner: opened return for client {} tax year {}", ctx.client_id,
                                         ctx.tax_year);
                                return std::string("Return open in Drake.");
                            });
}

models::OperationResult execute_navigate(const RunnerSeams& seams, const models::NavigateRequest& request,
                                         const adapters::AdapterRegistry& registry) {
    const auto& ctx = request.context;
    const OpenTexts texts{
        .unsupported = fmt::format("Platform '{}' does not support return setup", ctx.platform),
        .mismatch = [](const ReturnSetupResult&) { return std::string("Open Drake return does not match the expected client identity."); },
        .switch_failed = {},
        .fallback = "Failed to open the return in Drake."};
    return open_or_navigate(
        seams, ctx, registry, "NavigateRunner: ", texts, "Failed to verify the Drake connection.",
        "Navigated but failed to record completion: {}", false,
        [&](DrakeDesktopAdapter& adapter, client::BackendClient& backend,
            const contracts::DesktopJobInitResponse&) -> tl::expected<std::string, std::string> {
            const auto screen = backend.get_screen(request.screen_code, request.form_index);
            if (!screen) {
                log.error("NavigateRunner: get_screen failed: {}", screen.error().message);
                return tl::unexpected(
                    fmt::format("Failed to resolve screen '{}': {}", request.screen_code, screen.error().message));
            }
            const auto shown = adapter.navigate_to_screen(screen->screen, request.form_index);
            if (!shown.ok)
                return tl::unexpected(shown.message.empty() ? std::string("Failed to navigate Drake to the page.") : shown.message);
            log.info("NavigateRunner: navigated to {} (instance {}) for client {}", request.screen_code,
                     request.form_index, ctx.client_id);
            return shown.message.empty() ? fmt::format("Drake showing {}.", screen->form_label) : shown.message;
        });
}

// --- print form ---

models::PrintFormResult execute_print_form(const RunnerSeams& seams, const models::PrintFormRequest& request,
                                           const adapters::AdapterRegistry& registry, const routes::OperationTools& tools) {
    const auto& ctx = request.context;
    const std::string prefix = "PrintFormRunner: ";
    const auto step = [&](std::optional<std::string> text) {
        if (!tools.set_detail) return;
        try {
            tools.set_detail(std::move(text));
        } catch (const std::exception& e) {
            log.debug("PrintFormRunner: step text not set \u2014 {}", e.what());
        }
    };
    BackendSession session(seams, ctx);
    const Failing fail{seams, *session.client, prefix};
    const auto failed = [&](const std::string& message, std::string rule = {}) {
        fail(message);
        return models::PrintFormResult{false, message, std::move(rule)};
    };
    std::string why;
    auto platform = make_adapter(registry, ctx.platform, why);
    if (!platform) return failed(why);
    if (const auto ready = platform->preflight_check(); !ready.ok) return failed(ready.message);

    if (!request.force) {
        const auto fresh = session.client->check_drake_1040_fresh();
        if (fresh && *fresh) {
            log.info("PrintFormRunner: fresh Form 1040 cached \u2014 skipping Drake print");
            if (auto posted = post_terminal(*session.client, seams, std::nullopt); posted)
                return models::PrintFormResult{true, "Form 1040 already captured.", ""};
            else
                log.warning("PrintFormRunner: cache check failed ({}) \u2014 capturing fresh", posted.error().message);
        } else if (!fresh) {
            log.warning("PrintFormRunner: cache check failed ({}) \u2014 capturing fresh", fresh.error().message);
        }
    } else {
        log.info("PrintFormRunner: force=True \u2014 re-capturing Form 1040 (cache bypassed)");
    }
    const auto job = session.client->job_init();
    if (!job) {
        log.error("PrintFormRunner: job_init failed: {}", job.error().message);
        return failed("Failed to load client return data: " + job.error().message);
    }
    if (!findable(*job)) return failed("Cannot open this return in Drake \u2014 the client is missing SSN or name.");
    step("Opening the return in Drake\u2026");
    auto* adapter = dynamic_cast<DrakeDesktopAdapter*>(platform.get());
    if (!adapter) return failed("This platform does not support opening a return.");
    std::stop_source cancel;
    auto setup = adapter->ensure_return_open(job->client_ref, job->create_return, cancel.get_token(), {});
    if (setup.identity_confirm_required)
        setup = adapter->switch_to_expected_return(job->client_ref, job->create_return, cancel.get_token());
    if (!setup.success) {
        if (setup.user_pause_required && setup.pause_dialog) {
            log.warning("PrintFormRunner: blocked by Drake dialog {} ({})", setup.pause_dialog->rule_id,
                        setup.pause_dialog->label);
            log.error("PrintFormRunner: could not open return: {}", setup.pause_dialog->user_action);
            return failed(setup.pause_dialog->user_action, setup.pause_dialog->rule_id);
        }
        const auto message = setup.identity_confirm_required
                                 ? preview_or(setup, "Open Drake return does not match the expected client.")
                                 : (setup.error_message.empty() ? "Failed to open the return in Drake." : setup.error_message);
        log.error("PrintFormRunner: could not open return: {}", message);
        return failed(message);
    }

    std::error_code ec;
    const auto pdf = fs::temp_directory_path(ec) / ("lumenook-1040-" + lumenook::common::random_hex(8) + ".pdf");
    { std::ofstream(pdf, std::ios::binary); }
    const auto printed = adapter->capture_form_1040_pdf(pdf, [&](const std::string& text) { step(text); });
    std::string bytes;
    if (printed.ok) {
        std::ifstream in(pdf, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::remove(pdf, ec);
    if (!printed.ok) return failed(printed.message);
    step("Saving the Form 1040 to Lumenook\u2026");
    const auto size = bytes.size();
    if (auto uploaded = session.client->upload_drake_1040(std::move(bytes)); !uploaded) {
        log.error("PrintFormRunner: upload failed: {}", uploaded.error().message);
        return failed("Captured the Form 1040 but failed to upload it: " + uploaded.error().message);
    }
    log.info("PrintFormRunner: captured + uploaded Form 1040 for client {} year {} ({} bytes)", ctx.client_id,
             ctx.tax_year, size);
    if (auto posted = post_terminal(*session.client, seams, std::nullopt); !posted)
        return models::PrintFormResult{false, "Form 1040 captured but failed to record completion: " + posted.error().message, ""};
    return models::PrintFormResult{true, "Form 1040 captured.", ""};
}

// --- write notes ---

models::WriteNotesResult execute_write_notes(const RunnerSeams& seams, const models::WriteNotesRequest& request,
                                             const adapters::AdapterRegistry& registry, const routes::OperationTools& tools) {
    const auto& ctx = request.context;
    BackendSession session(seams, ctx);
    if (request.notes.empty()) {
        if (auto posted = post_terminal(*session.client, seams, std::nullopt); !posted)
            throw std::runtime_error("ReturnNotesRunner: could not post the terminal event: " + posted.error().message);
        return models::WriteNotesResult{.success = true};
    }
    const auto step = [&](std::optional<std::string> text) {
        if (tools.set_detail) tools.set_detail(std::move(text));
    };
    const auto failed = [&](const std::string& message) {
        log.error("ReturnNotesRunner: {}", message);
        if (auto posted = post_terminal(*session.client, seams, message); !posted)
            log.error("ReturnNotesRunner: could not post the failure event");
        return models::WriteNotesResult{.success = false, .error_message = message};
    };
    try {
        std::string why;
        auto platform = make_adapter(registry, ctx.platform, why);
        if (!platform) return failed(why);
        if (const auto ready = platform->preflight_check(); !ready.ok) {
            log.warning("ReturnNotesRunner: preflight failed \u2014 {}", ready.message);
            return failed(ready.message);
        }
        // The route's cancel flag, looked at between notes only.
        std::stop_source cancel;
        const auto cancel_requested = tools.cancel_requested;
        step("Opening the return in Drake\u2026");
        BackendSession job_session(seams, ctx);
        const auto job = job_session.client->job_init();
        if (!job) return failed("Failed to load client return data: " + job.error().message);
        if (!job->client_ref.ssn && !job->client_ref.last_name)
            return failed("Cannot open this return in Drake \u2014 the client is missing SSN or name.");
        const OpenTexts texts{
            .unsupported = "This platform does not support opening a return.",
            .mismatch = [](const ReturnSetupResult&) {
                return std::string("Drake needs the return's identity confirmed before notes can be written.");
            },
            .switch_failed = {},
            .fallback = "Could not open the return in Drake",
            .may_switch = false};
        if (const auto opened = open_client_return(*platform, *job, texts); !opened) return failed(opened.error());
        auto& adapter = dynamic_cast<DrakeDesktopAdapter&>(*platform);
        auto backend = session.client;
        const auto progress = [&, backend](const std::string& sentence) {
            step(sentence);
            if (cancel_requested && cancel_requested()) cancel.request_stop();
            contracts::ProgressEvent event{.run_id = ctx.run_id, .form_code = NOTES_FORM_CODE, .form_label = "Review notes",
                                           .message = sentence, .timestamp = seams.clock->system_now()};
            if (auto posted = backend->post_event(event); !posted)
                log.debug("ReturnNotesRunner: progress event not posted \u2014 {}", posted.error().message);
        };
        log.info("ReturnNotesRunner: writing {} note(s) via target={}", request.notes.size(), request.target);
        const auto hint = adapter.resolved_connection();
        const auto written = request.target == "preparer_notes"
                                 ? adapter.write_preparer_notes(request.notes, request.preparer, progress, cancel.get_token(), hint)
                                 : adapter.write_return_notes(request.notes, request.preparer, progress, cancel.get_token(), hint);
        if (written.capacity_reached)
            log.warning("ReturnNotesRunner: Drake's notes screen ran out of record slots \u2014 {} of {} written; the rest "
                        "stay pending",
                        written.written_note_ids.size(), request.notes.size());
        const auto failure = written.success ? std::nullopt : std::optional<std::string>(written.error_message);
        if (auto posted = post_terminal(*session.client, seams, failure); !posted)
            throw std::runtime_error(posted.error().message);
        return written;
    } catch (const std::exception& e) {
        log.error("ReturnNotesRunner: notes export failed \u2014 {}", e.what());
        return failed(std::string("Notes export failed: ") + e.what());
    }
}

// --- capture 1040 ---

models::Capture1040Result skipped(std::string reason, std::string message, std::map<std::string, double> timings = {}) {
    log.info("capture_1040: skipped ({})", reason);
    models::Capture1040Result result;
    result.reason = std::move(reason);
    result.message = std::move(message);
    result.timings = std::move(timings);
    return result;
}

bool names_not_running(const std::string& message) {
    return std::any_of(std::begin(NOT_RUNNING_FRAGMENTS), std::end(NOT_RUNNING_FRAGMENTS),
                       [&](const char* fragment) { return message.find(fragment) != std::string::npos; });
}

models::Capture1040Result capture_body(const RunnerSeams& seams, DrakeDesktopAdapter& adapter,
                                       const models::Capture1040Request& request) {
    using automation::drake::connection::DRAKE_TAX_YEAR;
    if (request.tax_year != DRAKE_TAX_YEAR)
        return skipped("drake_not_running",
                       fmt::format("Lumenook drives Drake {}, not Drake {}.", DRAKE_TAX_YEAR, request.tax_year));
    std::string ssn;
    for (const unsigned char c : request.ssn)
        if (std::isdigit(c)) ssn.push_back(static_cast<char>(c));
    if (ssn.size() != 9) return skipped("no_ssn", "The SSN is not nine digits.");

    const contracts::DesktopClientRef client{.ssn = ssn, .last_name = request.last_name};
    const contracts::DesktopCreateReturn payload{.ssn = ssn, .first_name = request.first_name, .middle_initial = {},
                                                 .last_name = request.last_name, .tax_year = request.tax_year};
    std::stop_source cancel;
    std::map<std::string, double> timings;
    const auto timed = [&](const char* name, auto f) {
        const auto start = seams.clock->now();
        auto out = f();
        timings[name] = seams.clock->seconds_since(start);
        return out;
    };
    const auto setup = timed("open_s", [&] { return adapter.ensure_return_open(client, payload, cancel.get_token(), {}); });
    if (setup.identity_confirm_required) return skipped("drake_busy", setup.error_message, timings);
    if (!setup.success) {
        if (setup.user_pause_required) return skipped("drake_busy", setup.error_message, timings);
        if (names_not_running(setup.error_message)) return skipped("drake_not_running", setup.error_message, timings);
        return skipped("create_failed", setup.error_message, timings);
    }
    const auto attached = adapter.connect_to_drake();
    if (!attached.ok || !attached.window)
        return skipped("capture_failed", attached.error.empty() ? "Lost Drake after opening the return." : attached.error, timings);

    models::Capture1040Result result;
    [&] {
        const auto [matches, title] = adapter.verify_client_ref(attached.window, client);
        if (!matches) {
            result = skipped("ssn_mismatch", "The return Drake opened names someone else.");
            return;
        }
        const auto blocker = timed("screens_s", [&] { return adapter.leave_open_screens(attached.window, attached.menu, cancel.get_token()); });
        if (blocker) {
            result = skipped("capture_failed", *blocker);
            return;
        }
        const auto again = adapter.connect_to_drake();
        if (!again.ok || !again.window) {
            result = skipped("capture_failed", again.error.empty() ? "Lost Drake after leaving its screens." : again.error);
            return;
        }
        std::error_code ec;
        fs::create_directories(request.out_dir, ec);
        const auto file = fs::path(request.out_dir) / (lumenook::common::random_hex(16) + ".png");
        const auto image = adapter.capture_form_1040_image(again.window, again.menu, file, 60.0);
        for (const auto& [k, v] : image.timings) timings[k] = v;
        if (image.failure) {
            result = skipped(*image.failure, image.message);
            return;
        }
        log.info("capture_1040: captured {} page item(s)", image.pages);
        result.outcome = "captured";
        result.reason.reset();
        result.file_path = file.string();
        result.pages = image.pages;
        result.message = image.message;
    }();
    // A return this capture opened or created is closed again; one that was open stays open.
    if (!setup.already_open) {
        timed("close_s", [&] {
            const auto drake = adapter.connect_to_drake();
            if (!drake.ok) {
                log.warning("capture_1040: could not reconnect to close the return");
                return 0;
            }
            if (const auto closed = adapter.close_return_to_main(drake.window, drake.menu, cancel.get_token()); !closed.success)
                log.warning("capture_1040: return close failed: {}", closed.error_message);
            return 0;
        });
    }
    result.timings = timings;
    return result;
}

models::Capture1040Result execute_capture_1040(const RunnerSeams& seams, const models::Capture1040Request& request,
                                               const adapters::AdapterRegistry& registry, const routes::OperationTools& tools) {
    if (!registry.contains(request.platform))
        return skipped("capture_failed", fmt::format("No adapter for platform '{}'", request.platform));
    std::shared_ptr<adapters::PlatformAdapter> platform = registry.create(request.platform);
    auto* adapter = dynamic_cast<DrakeDesktopAdapter*>(platform.get());
    if (!adapter) return skipped("capture_failed", fmt::format("No adapter for platform '{}'", request.platform));
    if (const auto ready = platform->preflight_check(); !ready.ok) return skipped("drake_not_running", ready.message);

    // The worker cannot be stopped; it keeps the adapter and the hold until it returns.
    auto outcome = automation::drake::timed_call::run<models::Capture1040Result>(
        seams.clock, automation::drake::timed_call::seconds(seams.capture_timeout_seconds),
        [seams, request, platform, adapter, hold = tools.keep_hold ? tools.keep_hold() : nullptr](std::stop_token) {
            return capture_body(seams, *adapter, request);
        });
    if (outcome.ending == automation::drake::timed_call::Ending::timed_out) {
        log.error("capture_1040: exceeded {:.0f}s", seams.capture_timeout_seconds);
        return skipped("capture_failed", "Drake did not finish the capture in time.");
    }
    if (outcome.ending == automation::drake::timed_call::Ending::failed) throw std::runtime_error(outcome.failure);
    return std::move(*outcome.value);
}

}  // namespace

routes::SingleOperations make_single_operations(RunnerSeams seams) {
    auto shared = std::make_shared<const RunnerSeams>(std::move(seams));
    routes::SingleOperations ops;
    ops.execute_open_return = [shared](const models::OpenReturnRequest& r, const adapters::AdapterRegistry& reg,
                                       const routes::OperationTools&) { return execute_open_return(*shared, r, reg); };
    ops.execute_navigate = [shared](const models::NavigateRequest& r, const adapters::AdapterRegistry& reg,
                                    const routes::OperationTools&) { return execute_navigate(*shared, r, reg); };
    ops.execute_print_form = [shared](const models::PrintFormRequest& r, const adapters::AdapterRegistry& reg,
                                      const routes::OperationTools& t) { return execute_print_form(*shared, r, reg, t); };
    ops.execute_write_notes = [shared](const models::WriteNotesRequest& r, const adapters::AdapterRegistry& reg,
                                       const routes::OperationTools& t) { return execute_write_notes(*shared, r, reg, t); };
    ops.execute_capture_1040 = [shared](const models::Capture1040Request& r, const adapters::AdapterRegistry& reg,
                                        const routes::OperationTools& t) { return execute_capture_1040(*shared, r, reg, t); };
    documents_runners::add_documents_runners(ops, shared->clock, shared->documents_budgets);
    return ops;
}

}  // namespace lumenook_desktop::server::single_operations
