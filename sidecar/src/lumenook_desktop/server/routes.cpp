#include "lumenook_desktop/server/routes.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <set>

#include <fmt/format.h>
#include <httplib.h>

#include <common/detached_thread.hpp>
#include <common/http_status.hpp>

#include "lumenook_desktop/logging.hpp"
#include "lumenook_desktop/server/config.hpp"
#include "lumenook_desktop/server/models.hpp"

namespace lumenook_desktop::server::routes {

namespace {

using models::Json;
using models::OrderedJson;

const logging::Logger& log() {
    static const logging::Logger logger("lumenook_desktop.server.routes");
    return logger;
}

void reply(httplib::Response& res, int status, const OrderedJson& body) {
    res.status = status;
    // A text that is not UTF-8 is written with replacement characters rather than failing the reply.
    res.set_content(body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace), "application/json");
}

void refuse(httplib::Response& res, int status, std::string_view detail) {
    reply(res, status, OrderedJson{{"detail", detail}});
}

// The credential of an "Authorization: Bearer <token>" header, or empty when the header is missing or
// of another scheme.
std::optional<std::string> bearer_credential(const httplib::Request& req) {
    if (!req.has_header("Authorization")) return std::nullopt;
    const auto value = req.get_header_value("Authorization");
    const auto space = value.find(' ');
    if (space == std::string::npos) return std::nullopt;
    std::string scheme = value.substr(0, space);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme != "bearer") return std::nullopt;
    auto credential = value.substr(space + 1);
    const auto first = credential.find_first_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    return credential.substr(first);
}

struct Refusal {
    int status;
    std::string detail;
};

// A body the routes will not take, told from the headers alone: one not framed by a single
// Content-Length (read to the end of the connection or in chunks, it could not be bounded before it is
// read), a compressed one (it could grow past the limit once decoded) and one over the limit.
std::optional<Refusal> body_framing_refusal(const httplib::Request& req, std::size_t max_body_bytes) {
    if (req.has_header("Transfer-Encoding")) return Refusal{411, "A request body must be sent with a Content-Length"};
    if (req.has_header("Content-Encoding") && req.get_header_value("Content-Encoding") != "identity") {
        return Refusal{415, "A request body must not be encoded"};
    }
    if (!req.has_header("Content-Length")) {
        if (req.method == "POST") return Refusal{411, "A request body must be sent with a Content-Length"};
        return std::nullopt;
    }
    const auto text = req.get_header_value("Content-Length");
    std::uint64_t length = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
        req.get_header_value_count("Content-Length") != 1) {
        return Refusal{400, "Content-Length must be one decimal number"};
    }
    if (length > max_body_bytes) {
        return Refusal{413, fmt::format("Request body of {} bytes exceeds the limit of {} bytes", length, max_body_bytes)};
    }
    return std::nullopt;
}

// Which of the OperationTools a single-operation route hands its runner.
struct RouteTools {
    bool narrates = false;     // set_detail: the runner reports its steps to /status
    bool cancellable = false;  // cancel_requested: /cancel reaches the runner
    bool keeps_hold = false;   // keep_hold: the runner's worker thread may drive Drake after the reply
    bool documents = false;    // a Drake Documents operation: the platform must offer them
};

struct Api {
    explicit Api(RouteDependencies d) : deps(std::move(d)) {}
    RouteDependencies deps;

    // `verify_token`; true when the request may go on.
    bool verify_token(const httplib::Request& req, httplib::Response& res) const {
        const auto credential = bearer_credential(req);
        if (!credential) {
            refuse(res, 401, "Not authenticated");
            return false;
        }
        if (deps.token.empty()) {
            refuse(res, 500, "Sidecar token not configured");
            return false;
        }
        if (!token_matches(*credential, deps.token)) {
            refuse(res, 401, "Invalid sidecar token");
            return false;
        }
        return true;
    }

    std::vector<std::string> supported_adapters() const { return deps.registry->names(); }

    void health(httplib::Response& res) const {
        models::HealthResponse out;
        out.supported_adapters = supported_adapters();
        out.uia_available = deps.uia_available;
        reply(res, 200, models::to_json(out));
    }

    void handshake(const Json& body, httplib::Response& res) const {
        auto request = models::parse_handshake_request(body);
        if (!request) return reply(res, 422, models::field_errors_detail(request.error()));
        if (request->expected_protocol_version != config::PROTOCOL_VERSION) {
            return refuse(res, 409,
                          fmt::format("Protocol version mismatch: host expects {}, sidecar speaks {}",
                                      request->expected_protocol_version, config::PROTOCOL_VERSION));
        }
        models::SidecarHandshakeResponse out;
        out.supported_adapters = supported_adapters();
        out.uia_available = deps.uia_available;
        reply(res, 200, models::to_json(out));
    }

    bool platform_known(const std::string& platform, httplib::Response& res) const {
        if (deps.registry->contains(platform)) return true;
        refuse(res, 422, fmt::format("Platform '{}' not supported by this sidecar", platform));
        return false;
    }

    void preflight(const Json& body, httplib::Response& res) {
        auto request = models::parse_preflight_request(body);
        if (!request) return reply(res, 422, models::field_errors_detail(request.error()));
        const auto& platform = request->platform;
        log().info("preflight: starting platform={}", platform);
        if (!platform_known(platform, res)) return;
        std::shared_ptr<adapters::PlatformAdapter> adapter = deps.registry->create(platform);
        if (!adapter) return refuse(res, 503, fmt::format("Platform '{}' has no adapter in this build", platform));
        auto desktop = std::dynamic_pointer_cast<adapters::DrakeDesktopAdapter>(adapter);
        if (!desktop) return refuse(res, 422, fmt::format("Platform '{}' does not support preflight checks", platform));

        // At most a few requests wait for a check at a time: the request threads stay for the others.
        {
            std::lock_guard lock(preflight_mu);
            if (preflight_waiting >= PREFLIGHT_MAX_WAITING) {
                log().warning("preflight: {} requests already wait for the readiness check; refused",
                              preflight_waiting);
                return refuse(res, 429, "Too many readiness checks at once; try again shortly");
            }
            ++preflight_waiting;
        }
        struct Leave {
            Api& api;
            ~Leave() {
                std::lock_guard lock(api.preflight_mu);
                --api.preflight_waiting;
            }
        } leave{*this};

        const auto arrived = deps.clock->now();
        const auto budget = std::chrono::duration_cast<lumenook::common::Duration>(
            std::chrono::duration<double>(PREFLIGHT_ENDPOINT_TIMEOUT_SECONDS));
        const auto deadline = arrived + budget;
        std::shared_ptr<PreflightCheck> check;
        for (;;) {
            {
                std::lock_guard lock(preflight_mu);
                if (!preflight_check || preflight_check->finished()) {
                    preflight_check = start_preflight_check(desktop, deadline);
                }
                check = preflight_check;
            }
            std::unique_lock lock(check->mu);
            const bool ended = deps.clock->wait_until(lock, check->cv, deadline, [&] { return check->done; });
            // A check started before this request answers it only while its own waiters still waited;
            // one they gave up on is stale when it ends, and the next check starts in its place.
            if (ended && check->deadline <= arrived) continue;
            if (!ended) {
                log().warning("preflight: timed out after {:.1f}s platform={}", PREFLIGHT_ENDPOINT_TIMEOUT_SECONDS,
                              platform);
                models::PreflightResponse out;
                out.message = std::string(PREFLIGHT_TIMEOUT_MESSAGE);
                return reply(res, 200, models::to_json(out));
            }
            break;
        }
        if (!check->response) {
            log().error("preflight: failed platform={}: {}", platform, check->error);
            models::PreflightResponse out;
            out.message = "Drake preflight failed: " + check->error;
            return reply(res, 200, models::to_json(out));
        }
        const auto& out = *check->response;
        log().info("preflight: completed platform={} ready={} drake_open={} return_open={} setup_available={}", platform,
                   py_bool(out.ready), py_bool(out.drake_open), py_bool(out.return_open), py_bool(out.setup_available));
        reply(res, 200, models::to_json(out));
    }

    void status(httplib::Response& res) { reply(res, 200, models::to_json(deps.state->status_view())); }

    void run(const Json& body, httplib::Response& res) {
        auto context = models::parse_run_context(body);
        if (!context) return reply(res, 422, models::field_errors_detail(context.error()));
        if (!platform_known(context->platform, res)) return;
        if (!deps.run_starter) return refuse(res, 501, "'/run' is not available in this build");
        if (auto started = deps.state->start_run(*context, deps.run_starter, *deps.registry); !started) {
            return refuse(res, started.error().status, started.error().detail);
        }
        log().info("start_run: accepted run {} platform={} {}", context->run_id, context->platform,
                   deps.fingerprint ? deps.fingerprint() : std::string());
        if (deps.stale_source) {
            if (const auto stale = deps.stale_source()) log().warning("start_run: {}", *stale);
        }
        models::RunStartResponse out{true, context->run_id, "Run accepted"};
        reply(res, 200, models::to_json(out));
    }

    void cancel(const Json& body, httplib::Response& res) {
        auto request = models::parse_cancel_request(body);
        if (!request) return reply(res, 422, models::field_errors_detail(request.error()));
        if (auto done = deps.state->cancel(request->run_id); !done) {
            return refuse(res, done.error().status, done.error().detail);
        }
        reply(res, 200, OrderedJson{{"status", "cancel_requested"}});
    }

    void resume(const Json& body, httplib::Response& res) {
        auto request = models::parse_resume_request(body);
        if (!request) return reply(res, 422, models::field_errors_detail(request.error()));
        if (auto done = deps.state->resume(*request); !done) {
            return refuse(res, done.error().status, done.error().detail);
        }
        reply(res, 200, OrderedJson{{"status", "resumed"}});
    }

    // The common pattern of every route that drives Drake once: platform check, the scoped hold, one
    // info line inside it, the runner, a second line on its result where the route has one, the result
    // with 200 whatever it says.
    template <class Request, class Result>
    void single_operation(const Json& body, httplib::Response& res, models::Parsed<Request> (*parse)(const Json&),
                          const Runner<Request, Result>& runner, const std::string& hold_name,
                          const std::string& path, std::function<std::string(const Request&)> info_line,
                          std::function<std::string(const Request&)> platform_of, RouteTools given,
                          std::function<std::string(const Result&)> after_line = {}) {
        auto request = parse(body);
        if (!request) return reply(res, 422, models::field_errors_detail(request.error()));
        if (!platform_known(platform_of(*request), res)) return;
        if (given.documents && platform_of(*request) == adapters::DRAKE_DESKTOP)
            return refuse(res, 422, fmt::format("Platform '{}' does not offer Drake Documents operations", platform_of(*request)));
        if (!runner) return refuse(res, 501, fmt::format("'{}' is not available in this build", path));
        auto scope = state::ScopedOperation::enter(*deps.state, hold_name);
        if (!scope) return refuse(res, scope.error().status, scope.error().detail);
        if (info_line) log().info("{}", info_line(*request));

        auto process = deps.state;
        OperationTools tools;
        if (given.narrates) {
            tools.set_detail = [process](std::optional<std::string> text) { process->set_operation_detail(std::move(text)); };
        }
        if (given.cancellable) tools.cancel_requested = [process] { return process->operation_cancel_requested(); };
        if (given.keeps_hold) {
            auto share = scope->share();
            tools.keep_hold = [share]() -> std::shared_ptr<void> { return share; };
        }
        const Result result = runner(*request, *deps.registry, tools);
        if (after_line) log().info("{}", after_line(result));
        reply(res, 200, models::to_json(result));
    }

    static std::string py_bool(bool value) { return value ? "True" : "False"; }

    // A readiness check on a thread of its own: a call into a hung Drake may hold it for ever, and the
    // requests waiting for it answer at their deadline all the same.
    struct PreflightCheck {
        std::mutex mu;
        std::condition_variable_any cv;
        bool done = false;
        std::optional<models::PreflightResponse> response;
        std::string error;
        lumenook::common::SteadyTime deadline;  // when the request that started it stops waiting

        bool finished() {
            std::lock_guard lock(mu);
            return done;
        }
    };

    static std::shared_ptr<PreflightCheck> start_preflight_check(
        std::shared_ptr<adapters::DrakeDesktopAdapter> desktop, lumenook::common::SteadyTime deadline) {
        auto check = std::make_shared<PreflightCheck>();
        check->deadline = deadline;
        const auto started = lumenook::common::start_detached_thread([desktop, check] {
            std::optional<models::PreflightResponse> response;
            std::string error;
            try {
                response = desktop->check_ready();
            } catch (const std::exception& e) {
                error = e.what();
            } catch (...) {
                error = "unknown error";
            }
            std::lock_guard lock(check->mu);
            check->response = std::move(response);
            check->error = std::move(error);
            check->done = true;
            check->cv.notify_all();
        });
        if (!started) {
            std::lock_guard lock(check->mu);
            check->error = "the check's thread could not be started: " + started.error();
            check->done = true;
        }
        return check;
    }

    // One readiness check at a time: requests that come while one runs wait for its answer, and a check
    // stuck in Drake keeps the next from starting, so stuck checks never pile up threads.
    std::mutex preflight_mu;
    std::shared_ptr<PreflightCheck> preflight_check;  // the last one started
    int preflight_waiting = 0;                        // requests waiting for a check's answer
};

using BodyHandler = std::function<void(const Json& body, httplib::Response& res)>;
using PlainHandler = std::function<void(httplib::Response& res)>;

}  // namespace

bool token_matches(std::string_view presented, std::string_view expected) {
    // Every byte of the expected token is looked at whatever the presented one holds.
    unsigned char diff = presented.size() == expected.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
        diff |= static_cast<unsigned char>(p ^ static_cast<unsigned char>(expected[i]));
    }
    return diff == 0;
}

void register_routes(httplib::Server& server, RouteDependencies deps) {
    auto api = std::make_shared<Api>(std::move(deps));
    auto known_paths = std::make_shared<std::map<std::string, std::set<std::string>>>();  // path -> methods

    // The token and the body's framing are checked by the pre-routing check below, before the body is read.
    const auto get = [&](const std::string& path, PlainHandler handler) {
        (*known_paths)[path].insert("GET");
        (*known_paths)[path].insert("HEAD");
        server.Get(path, [handler](const httplib::Request&, httplib::Response& res) { handler(res); });
    };
    const auto post = [&](const std::string& path, BodyHandler handler) {
        (*known_paths)[path].insert("POST");
        server.Post(path, [handler](const httplib::Request& req, httplib::Response& res) {
            auto body = models::parse_body(req.body);
            if (!body) return reply(res, 422, models::field_errors_detail(body.error()));
            handler(*body, res);
        });
    };

    using namespace models;
    get("/health", [api](httplib::Response& res) { api->health(res); });
    post("/handshake", [api](const Json& body, httplib::Response& res) { api->handshake(body, res); });
    post("/preflight", [api](const Json& body, httplib::Response& res) { api->preflight(body, res); });
    get("/status", [api](httplib::Response& res) { api->status(res); });
    post("/run", [api](const Json& body, httplib::Response& res) { api->run(body, res); });
    post("/cancel", [api](const Json& body, httplib::Response& res) { api->cancel(body, res); });
    post("/resume", [api](const Json& body, httplib::Response& res) { api->resume(body, res); });

    const auto context_platform = [](const auto& r) { return r.context.platform; };
    const auto own_platform = [](const auto& r) { return r.platform; };
    const auto platform_line = [](std::string name) {
        return [name](const DocumentsPlatformRequest& r) { return fmt::format("{}: platform={}", name, r.platform); };
    };
    post("/open-return", [api, context_platform](const Json& body, httplib::Response& res) {
        api->single_operation<OpenReturnRequest, OperationResult>(
            body, res, parse_open_return_request, api->deps.operations.execute_open_return, "open_return", "/open-return",
            [](const OpenReturnRequest& r) {
                return fmt::format("open_return: client_id={} tax_year={} run_id={}", r.context.client_id,
                                   r.context.tax_year, r.context.run_id);
            },
            context_platform, RouteTools{});
    });
    post("/print-form", [api, context_platform](const Json& body, httplib::Response& res) {
        api->single_operation<PrintFormRequest, PrintFormResult>(
            body, res, parse_print_form_request, api->deps.operations.execute_print_form, "print_form", "/print-form",
            [](const PrintFormRequest& r) {
                return fmt::format("print_form: client_id={} tax_year={} run_id={}", r.context.client_id,
                                   r.context.tax_year, r.context.run_id);
            },
            context_platform, RouteTools{.narrates = true});
    });
    post("/write-notes", [api, context_platform](const Json& body, httplib::Response& res) {
        api->single_operation<WriteNotesRequest, WriteNotesResult>(
            body, res, parse_write_notes_request, api->deps.operations.execute_write_notes, "write_notes", "/write-notes",
            [](const WriteNotesRequest& r) {
                return fmt::format("write_notes: client_id={} tax_year={} notes={} run_id={}", r.context.client_id,
                                   r.context.tax_year, r.notes.size(), r.context.run_id);
            },
            context_platform, RouteTools{.narrates = true, .cancellable = true});
    });
    post("/navigate", [api, context_platform](const Json& body, httplib::Response& res) {
        api->single_operation<NavigateRequest, OperationResult>(
            body, res, parse_navigate_request, api->deps.operations.execute_navigate, "navigate", "/navigate",
            [](const NavigateRequest& r) {
                return fmt::format("navigate: client_id={} tax_year={} screen={} form_index={} run_id={}",
                                   r.context.client_id, r.context.tax_year, r.screen_code, r.form_index,
                                   r.context.run_id);
            },
            context_platform, RouteTools{});
    });
    // The capture request carries an SSN and the client's name: its line names the tax year only.
    post("/drake/capture-1040", [api, own_platform](const Json& body, httplib::Response& res) {
        api->single_operation<Capture1040Request, Capture1040Result>(
            body, res, parse_capture_1040_request, api->deps.operations.execute_capture_1040, "capture_1040", "/drake/capture-1040",
            [](const Capture1040Request& r) { return fmt::format("capture_1040: tax_year={}", r.tax_year); },
            own_platform, RouteTools{.keeps_hold = true});
    });
    post("/documents/sync", [api, own_platform](const Json& body, httplib::Response& res) {
        api->single_operation<DocumentsSyncRequest, DocumentsSyncResult>(
            body, res, parse_documents_sync_request, api->deps.operations.documents_sync, "documents_sync", "/documents/sync",
            [](const DocumentsSyncRequest& r) {
                return fmt::format("documents_sync: platform={} match_key={} portal_override={}", r.platform,
                                   contracts::match_key_for_log(r.match_key), Api::py_bool(r.portal_name || r.portal_last_four));
            },
            own_platform, RouteTools{.keeps_hold = true, .documents = true});
    });
    post("/documents/accounts/list", [api, own_platform, platform_line](const Json& body, httplib::Response& res) {
        api->single_operation<DocumentsPlatformRequest, PortalAccountsResult>(
            body, res, parse_documents_platform_request, api->deps.operations.documents_accounts_list, "documents_accounts_list",
            "/documents/accounts/list", platform_line("documents_accounts_list"), own_platform,
            RouteTools{.keeps_hold = true, .documents = true}, [](const PortalAccountsResult& r) {
                // The account list is taxpayer identity: its size only.
                return fmt::format("documents_accounts_list: success={} accounts={} signed_out={}", Api::py_bool(r.success),
                                   r.accounts.size(), Api::py_bool(r.portals_signed_out));
            });
    });
    post("/documents/close", [api, own_platform, platform_line](const Json& body, httplib::Response& res) {
        api->single_operation<DocumentsPlatformRequest, DocumentsCloseResult>(
            body, res, parse_documents_platform_request, api->deps.operations.documents_close, "documents_close", "/documents/close",
            platform_line("documents_close"), own_platform, RouteTools{.keeps_hold = true, .documents = true},
            [](const DocumentsCloseResult& r) {
                return fmt::format("documents_close: success={} was_open={}", Api::py_bool(r.success), Api::py_bool(r.was_open));
            });
    });
    post("/documents/portals/sign-in", [api, own_platform, platform_line](const Json& body, httplib::Response& res) {
        api->single_operation<DocumentsPlatformRequest, PortalsSignInResult>(
            body, res, parse_documents_platform_request, api->deps.operations.documents_portals_sign_in, "documents_portals_sign_in",
            "/documents/portals/sign-in", platform_line("documents_portals_sign_in"), own_platform,
            RouteTools{.keeps_hold = true, .documents = true}, [](const PortalsSignInResult& r) {
                return fmt::format("documents_portals_sign_in: success={} sign_in_visible={}", Api::py_bool(r.success),
                                   Api::py_bool(r.sign_in_visible));
            });
    });

    // What can be refused from the request's line and headers is refused before its body is read:
    // unknown paths and wrong methods first (the server's to refuse, before any token check), then the
    // token, then a body the routes would not take. True when the request was refused.
    const auto refused_from_head = [api, known_paths](const httplib::Request& req, httplib::Response& res) {
        const auto route = known_paths->find(req.path);
        if (route == known_paths->end()) {
            refuse(res, 404, "Not Found");
            return true;
        }
        if (!route->second.contains(req.method)) {
            refuse(res, 405, "Method Not Allowed");
            return true;
        }
        if (!api->verify_token(req, res)) return true;
        if (const auto refusal = body_framing_refusal(req, api->deps.max_body_bytes)) {
            refuse(res, refusal->status, refusal->detail);
            return true;
        }
        return false;
    };
    server.set_pre_routing_handler([refused_from_head](const httplib::Request& req, httplib::Response& res) {
        return refused_from_head(req, res) ? httplib::Server::HandlerResponse::Handled
                                           : httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that waits for "100 Continue" before sending its body gets the refusal instead.
    server.set_expect_100_continue_handler([refused_from_head](const httplib::Request& req, httplib::Response& res) {
        return refused_from_head(req, res) ? res.status : 100;
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        refuse(res, res.status, lumenook::common::http_reason_phrase(res.status).value_or("Error"));
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        log().error("unhandled error on {} {}: {}", req.method, req.path, what);
        refuse(res, 500, "Internal Server Error");
    });
}

}  // namespace lumenook_desktop::server::routes
