#include "lumenook_desktop/server/app.hpp"

#include <csignal>
#include <ctime>
#include <cxxabi.h>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <system_error>
#include <typeinfo>

#include <fmt/format.h>
#include <httplib.h>

#include "lumenook_desktop/adapters.hpp"
#include "lumenook_desktop/logging.hpp"
#include "lumenook_desktop/server/http_server.hpp"
#include "lumenook_desktop/server/routes.hpp"
#include "lumenook_desktop/server/runner.hpp"
#include "lumenook_desktop/server/state.hpp"

namespace lumenook_desktop::server::app {

namespace fs = std::filesystem;
using lumenook::common::Clock;

namespace {

const logging::Logger& log() {
    static const logging::Logger logger("lumenook_desktop.server.app");
    return logger;
}

std::chrono::nanoseconds seconds(double s) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(s));
}

// Hands the server's work to a pool it does not own; the server deletes this proxy when it stops.
class PoolProxy final : public httplib::TaskQueue {
public:
    explicit PoolProxy(RequestPool& pool) : pool_(pool) {}
    void enqueue(std::function<void()> fn) override { pool_.post(std::move(fn)); }
    void shutdown() override { pool_.shutdown(); }

private:
    RequestPool& pool_;
};

std::string demangled(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::string local_time_text(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                       tm.tm_min, tm.tm_sec);
}

std::optional<std::string> read_first_line(const fs::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::optional<std::chrono::system_clock::time_point> newest_source(const CodeIdentity& identity) {
    if (!identity.checkout) return std::nullopt;
    std::error_code ec;
    const auto root = *identity.checkout / "sidecar";
    std::optional<fs::file_time_type> newest;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const auto ext = it->path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        const auto when = it->last_write_time(ec);
        if (!ec && (!newest || when > *newest)) newest = when;
    }
    if (!newest) return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(*newest));
}

}  // namespace

// --- request pool ---

RequestPool::RequestPool(std::size_t threads) : pool_(std::make_unique<httplib::ThreadPool>(threads)) {}
RequestPool::~RequestPool() { shutdown(); }

void RequestPool::shutdown() {
    {
        std::lock_guard lock(mu_);
        if (shut_down_) return;
        shut_down_ = true;
    }
    pool_->shutdown();
}

void RequestPool::post(std::function<void()> task) {
    std::lock_guard lock(mu_);
    if (!shut_down_) pool_->enqueue(std::move(task));
}

Post RequestPool::poster() {
    return [this](std::function<void()> task) { post(std::move(task)); };
}

std::function<httplib::TaskQueue*()> RequestPool::task_queue_factory() {
    return [this]() -> httplib::TaskQueue* { return new PoolProxy(*this); };
}

// --- heartbeat ---

EventLoopHeartbeat::EventLoopHeartbeat(Clock& clock, Post post)
    : clock_(clock), post_(std::move(post)), thread_([this](std::stop_token stop) { loop(stop); }) {}

EventLoopHeartbeat::~EventLoopHeartbeat() { stop(); }

void EventLoopHeartbeat::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

void EventLoopHeartbeat::loop(std::stop_token stop) {
    auto last_tick = clock_.now();
    auto last_alive = last_tick;
    while (!stop.stop_requested()) {
        try {
            if (!clock_.sleep_for(seconds(HEARTBEAT_INTERVAL_SECONDS), stop)) return;
            // The no-op runs when a request thread is free: its delay is the delay a request would see.
            struct Probe {
                std::mutex mu;
                std::condition_variable_any cv;
                bool ran = false;
            };
            auto probe = std::make_shared<Probe>();
            post_([probe] {
                std::lock_guard lock(probe->mu);
                probe->ran = true;
                probe->cv.notify_all();
            });
            {
                std::unique_lock lock(probe->mu);
                clock_.wait_until(lock, probe->cv, lumenook::common::SteadyTime::max(), [&] { return probe->ran; },
                                  stop);
            }
            if (stop.stop_requested()) return;
            const auto now = clock_.now();
            const double gap = std::chrono::duration<double>(now - last_tick).count();
            last_tick = now;
            if (gap >= HEARTBEAT_STALL_WARN_SECONDS) {
                log().warning(
                    "HEARTBEAT: event loop STALLED for {:.2f}s (expected ~{:.1f}s) — loop starved, likely a blocking "
                    "UI Automation or COM call on a request thread",
                    gap, HEARTBEAT_INTERVAL_SECONDS);
                last_alive = now;
            } else if (std::chrono::duration<double>(now - last_alive).count() >= HEARTBEAT_ALIVE_LOG_SECONDS) {
                log().info("HEARTBEAT: loop alive gap={:.2f}s", gap);
                last_alive = now;
            }
        } catch (const std::exception& e) {
            log().error("HEARTBEAT: unexpected error — {}", e.what());
        }
    }
}

std::unique_ptr<EventLoopHeartbeat> _event_loop_heartbeat(Clock& clock, Post post) {
    return std::make_unique<EventLoopHeartbeat>(clock, std::move(post));
}

// --- supervised tasks ---

SupervisedTasks::~SupervisedTasks() {
    std::list<Task> tasks;
    {
        std::lock_guard lock(mu_);
        for (auto& t : tasks_) t.thread.request_stop();
        tasks.swap(tasks_);
    }
    tasks.clear();  // joins
}

void SupervisedTasks::reap_locked() {
    tasks_.remove_if([](Task& t) {
        if (!t.finished) return false;
        if (t.thread.joinable()) t.thread.join();
        return true;
    });
}

void SupervisedTasks::spawn_supervised(std::string name, std::function<void(std::stop_token)> task) {
    std::lock_guard lock(mu_);
    reap_locked();
    auto& entry = tasks_.emplace_back();
    entry.name = std::move(name);
    Task* self = &entry;
    entry.thread = std::jthread([this, self, task = std::move(task)](std::stop_token stop) {
        try {
            task(stop);
        } catch (const TaskCancelled&) {
        } catch (const std::exception& e) {
            log().error("background task '{}' died — {}: {}", self->name, demangled(typeid(e).name()), e.what());
        } catch (...) {
            log().error("background task '{}' died — unknown error: (no message)", self->name);
        }
        std::lock_guard done(mu_);
        self->finished = true;
        changed_.notify_all();
    });
}

void SupervisedTasks::wait_idle() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] {
        for (const auto& t : tasks_) {
            if (!t.finished) return false;
        }
        return true;
    });
    reap_locked();
}

std::size_t SupervisedTasks::running() const {
    std::lock_guard lock(mu_);
    std::size_t n = 0;
    for (const auto& t : tasks_) n += t.finished ? 0 : 1;
    return n;
}

// --- probe and fingerprint ---

bool probe_uia_available() {
#ifdef _WIN32
#error "the UI Automation probe loads UIAutomationCore.dll's type library here"
#else
    return false;
#endif
}

std::optional<fs::path> find_source_checkout(const fs::path& executable) {
    std::error_code ec;
    for (auto dir = executable.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (fs::is_directory(dir / "sidecar" / "src" / "lumenook_desktop", ec) && fs::exists(dir / ".git", ec)) {
            return dir;
        }
        if (dir == dir.root_path()) break;
    }
    return std::nullopt;
}

std::optional<std::string> read_checkout_commit(const fs::path& checkout) {
    std::error_code ec;
    fs::path git_dir = checkout / ".git";
    if (fs::is_regular_file(git_dir, ec)) {  // a worktree or submodule: "gitdir: <path>"
        const auto pointer = read_first_line(git_dir);
        if (!pointer || pointer->rfind("gitdir:", 0) != 0) return std::nullopt;
        auto target = fs::path(pointer->substr(pointer->find_first_not_of(' ', 7)));
        git_dir = target.is_absolute() ? target : checkout / target;
    }
    const auto head = read_first_line(git_dir / "HEAD");
    if (!head) return std::nullopt;
    std::string commit = *head;
    if (head->rfind("ref:", 0) == 0) {
        const std::string ref = head->substr(head->find_first_not_of(' ', 4));
        // A worktree keeps its branches in the common folder it names.
        std::vector<fs::path> roots{git_dir};
        if (const auto common = read_first_line(git_dir / "commondir")) {
            const fs::path c(*common);
            roots.push_back(c.is_absolute() ? c : git_dir / c);
        }
        std::optional<std::string> found;
        for (const auto& root : roots) {
            if (auto loose = read_first_line(root / ref)) {
                found = loose;
                break;
            }
        }
        for (std::size_t i = 0; !found && i < roots.size(); ++i) {
            std::ifstream packed(roots[i] / "packed-refs");
            std::string line;
            while (std::getline(packed, line)) {
                if (line.size() > 41 && line.compare(41, std::string::npos, ref) == 0) {
                    found = line.substr(0, 40);
                    break;
                }
            }
        }
        if (!found) return std::nullopt;
        commit = *found;
    }
    if (commit.size() < 10) return std::nullopt;
    return commit.substr(0, 10);
}

std::string code_fingerprint(const CodeIdentity& identity) {
    const auto commit = identity.checkout ? read_checkout_commit(*identity.checkout) : std::nullopt;
    const auto newest = newest_source(identity);
    return fmt::format("commit={} loaded_at={} newest_source={}", commit.value_or("unknown"),
                       local_time_text(identity.loaded_at), newest ? local_time_text(*newest) : "unknown");
}

std::optional<std::string> stale_source_message(const CodeIdentity& identity) {
    const auto newest = newest_source(identity);
    if (!newest || *newest <= identity.loaded_at) return std::nullopt;
    return fmt::format(
        "sidecar sources changed after this process started (newest_source={} loaded_at={}); restart the sidecar "
        "to run the current code",
        local_time_text(*newest), local_time_text(identity.loaded_at));
}

// --- entry ---

int run_entry(const config::EnvLookup& env) {
    // Ending signals are taken by one thread that stops the server in an orderly way; every other
    // thread (started below) inherits the blocked mask.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    CodeIdentity identity{std::nullopt, std::chrono::system_clock::now()};
    std::error_code ec;
    const auto executable = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) identity.checkout = find_source_checkout(executable);

    const bool uia_available = probe_uia_available();
    auto settings = config::read_entry_settings(env);
    if (!settings) {
        logging::write_bare(settings.error().message);
        return 1;
    }

    logging::LoggingEnvironment log_env{env, !identity.checkout.has_value(), fs::current_path(ec)};
    logging::configure_logging(log_env);

    auto clock = lumenook::common::real_clock();
    auto registry = std::make_shared<adapters::AdapterRegistry>(nullptr, nullptr);
    RequestPool pool(8);
    SupervisedTasks tasks;
    auto process_state = std::make_shared<state::ProcessState>(clock, pool.poster(), tasks);
    auto server_ptr = http_server::make_server({pool.poster(), [&pool] { pool.shutdown(); }}, {}, clock);
    httplib::Server& server = *server_ptr;
    // A backstop behind the routes' own check of the Content-Length.
    server.set_payload_max_length(routes::MAX_REQUEST_BODY_BYTES);

    routes::RouteDependencies deps;
    deps.token = settings->token;
    deps.registry = registry;
    deps.uia_available = uia_available;
    deps.clock = clock;
    deps.fingerprint = [identity] { return code_fingerprint(identity); };
    deps.stale_source = [identity] { return stale_source_message(identity); };
    deps.state = process_state;
    deps.run_starter = runner::make_run_starter(lumenook::common::make_curl_http_client(), clock);
    routes::register_routes(server, std::move(deps));

    int port = settings->port;
    if (port == 0) {
        port = server.bind_to_any_port(settings->bind);
    } else if (!server.bind_to_port(settings->bind, port)) {
        port = -1;
    }
    if (port < 0) {
        log().error("Could not listen on {}:{}", settings->bind, settings->port);
        return 1;
    }
    log().info("Sidecar listening on {}:{}", settings->bind, port);

    std::thread stopper([&server, ending] {
        int signal_number = 0;
        sigwait(&ending, &signal_number);
        server.stop();
    });

    std::string adapter_list;
    for (const auto& name : registry->names()) adapter_list += (adapter_list.empty() ? "'" : ", '") + name + "'";
    log().info("Lumenook sidecar starting — version={} protocol={} uia={} adapters=[{}] {}", config::SIDECAR_VERSION,
               config::PROTOCOL_VERSION, uia_available ? "True" : "False", adapter_list, code_fingerprint(identity));
    server.listen_after_bind();
    log().info("Lumenook sidecar shutting down");

    // The stopper thread waits for a signal; one that arrives after listen ended on its own still ends it.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return 0;
}

}  // namespace lumenook_desktop::server::app
