// Child processes on Linux. A child is forked on one long-lived spawner thread (the parent-death
// signal fires when the forking *thread* ends, so forking from short-lived pool threads would kill the
// child early), put in its own process group, given SIGKILL as its parent-death signal, and then held
// on a pipe ("the gate") until the host writes to it; only then does it exec the program. An exec
// failure comes back on a close-on-exec pipe, so resume() can tell "started" from "could not start".
#include "platform/process.hpp"

#include "platform/posix/fd.hpp"
#include "platform/posix/loopback_listeners.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace lumenook_desktop_lib::platform {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

tl::expected<std::pair<Fd, Fd>, std::string> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return tl::unexpected(errno_text(errno));
    return std::pair<Fd, Fd>{Fd(fds[0]), Fd(fds[1])};
}

// The gate is a socket pair rather than a pipe so that letting go of a child that already died can be
// written with MSG_NOSIGNAL instead of raising SIGPIPE in the host.
tl::expected<std::pair<Fd, Fd>, std::string> make_gate() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return tl::unexpected(errno_text(errno));
    return std::pair<Fd, Fd>{Fd(fds[0]), Fd(fds[1])};
}

std::optional<std::uint32_t> parse_pid(const char* name) {
    std::uint32_t pid = 0;
    const auto* end = name + std::strlen(name);
    auto [ptr, ec] = std::from_chars(name, end, pid);
    if (ec != std::errc() || ptr != end || pid == 0) return std::nullopt;
    return pid;
}

template <class F>
void for_each_proc_pid(F&& f) {
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        if (auto pid = parse_pid(entry->d_name)) f(*pid);
    }
    ::closedir(dir);
}

std::optional<std::filesystem::path> program_of(std::uint32_t pid) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return std::nullopt;
    // A program file replaced while it runs reads "<path> (deleted)".
    std::string text = target.string();
    static constexpr std::string_view kDeleted = " (deleted)";
    if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
    return std::filesystem::path(text);
}

struct StatFields {
    std::uint32_t ppid = 0;
    std::optional<std::uint64_t> starttime;  // clock ticks after boot
};

// The parent pid and start time from /proc/<pid>/stat; the command name field may hold spaces and
// parentheses, so the fields are read after the last ')'.
std::optional<StatFields> stat_of(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return std::nullopt;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::string state;
    StatFields fields;
    if (!(rest >> state >> fields.ppid)) return std::nullopt;
    // pgrp, session, tty_nr, tpgid, flags, minflt, cminflt, majflt, cmajflt, utime, stime, cutime,
    // cstime, priority, nice, num_threads, itrealvalue: then starttime.
    std::string skipped;
    for (int field = 0; field < 17; ++field) rest >> skipped;
    std::uint64_t ticks = 0;
    if (rest >> ticks) fields.starttime = ticks;
    return fields;
}

std::optional<std::uint32_t> parent_of(std::uint32_t pid) {
    auto fields = stat_of(pid);
    if (!fields) return std::nullopt;
    return fields->ppid;
}

// Every process below `root`, children before grandchildren.
std::vector<std::uint32_t> descendants_of(std::uint32_t root) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> links;  // (pid, ppid)
    for_each_proc_pid([&](std::uint32_t pid) {
        if (auto ppid = parent_of(pid)) links.emplace_back(pid, *ppid);
    });
    std::vector<std::uint32_t> found;
    std::set<std::uint32_t> seen{root};
    std::vector<std::uint32_t> frontier{root};
    while (!frontier.empty()) {
        std::vector<std::uint32_t> next;
        for (auto [pid, ppid] : links) {
            if (std::find(frontier.begin(), frontier.end(), ppid) != frontier.end() && seen.insert(pid).second) {
                found.push_back(pid);
                next.push_back(pid);
            }
        }
        frontier = std::move(next);
    }
    return found;
}

// SIGKILL to the process group led by `pid`, to `pid` itself and to every descendant found by walking
// /proc (a descendant may have left the group). Processes already gone are not an error.
tl::expected<void, std::string> kill_process_tree(std::uint32_t pid) {
    const auto below = descendants_of(pid);
    const auto p = static_cast<pid_t>(pid);
    int first_error = 0;
    if (::kill(p, SIGKILL) != 0 && errno != ESRCH) first_error = errno;
    if (::killpg(p, SIGKILL) != 0 && errno != ESRCH && errno != EPERM) first_error = first_error ? first_error : errno;
    for (auto child : below) ::kill(static_cast<pid_t>(child), SIGKILL);
    if (first_error != 0) return tl::unexpected(errno_text(first_error));
    return {};
}

class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, Fd gate, Fd exec_error) : pid_(pid), gate_(std::move(gate)), exec_error_(std::move(exec_error)) {}

    ~PosixChild() override {
        // Closing the gate of a child that was never let go makes it end at once, before it runs
        // anything, so it can be reaped here; a running child is left to run.
        const bool held = static_cast<bool>(gate_);
        gate_.reset();
        reap(held ? 0 : WNOHANG);
    }

    std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

    tl::expected<void, std::string> resume() override {
        if (!gate_) return tl::unexpected(std::string("the process was already let go"));
        const char go = 'g';
        ssize_t written;
        do {
            written = ::send(gate_.get(), &go, 1, MSG_NOSIGNAL);
        } while (written < 0 && errno == EINTR);
        const int write_errno = errno;
        gate_.reset();
        if (written != 1) return tl::unexpected(errno_text(write_errno));
        // The child writes its exec errno here; end of file means the exec went through.
        int child_errno = 0;
        ssize_t got;
        do {
            got = ::read(exec_error_.get(), &child_errno, sizeof child_errno);
        } while (got < 0 && errno == EINTR);
        exec_error_.reset();
        if (got == static_cast<ssize_t>(sizeof child_errno)) {
            reap(0);
            return tl::unexpected(errno_text(child_errno));
        }
        return {};
    }

    tl::expected<bool, std::string> has_exited() override {
        std::lock_guard lock(mu_);
        if (exited_) return true;
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            return true;
        }
        if (r == 0) return false;
        return tl::unexpected(errno_text(errno));
    }

    bool wait_for_exit(lumenook::common::Clock& clock, lumenook::common::Duration limit) override {
        return poll_for_exit(*this, clock, limit);
    }

    tl::expected<void, std::string> kill_tree() override {
        {
            std::lock_guard lock(mu_);
            // Once reaped, the pid may belong to someone else: leave it alone.
            if (exited_) return {};
        }
        gate_.reset();
        return kill_process_tree(pid());
    }
    std::string_view tree_kill_call() const override { return "SIGKILL"; }

private:
    void reap(int flags) {
        std::lock_guard lock(mu_);
        if (exited_) return;
        int status = 0;
        if (::waitpid(pid_, &status, flags) == pid_) exited_ = true;
    }

    pid_t pid_;
    Fd gate_;
    Fd exec_error_;
    std::mutex mu_;
    bool exited_ = false;
};

// Everything the child needs, prepared before fork: after fork only async-signal-safe calls are made.
struct PreparedLaunch {
    std::string program;
    std::string working_folder;
    std::vector<std::string> argument_storage;
    std::vector<std::string> environment_storage;
    std::vector<char*> argv;
    std::vector<char*> envp;
    Fd output;  // -1: discard
};

PreparedLaunch prepare(const LaunchOptions& options) {
    PreparedLaunch p;
    p.program = options.program.string();
    p.working_folder = options.working_folder.string();
    p.argument_storage.push_back(p.program);
    for (const auto& a : options.arguments) p.argument_storage.push_back(a);
    auto replaced = [&](std::string_view entry) {
        const auto eq = entry.find('=');
        const auto name = entry.substr(0, eq);
        for (const auto& r : options.remove_environment)
            if (name == r) return true;
        for (const auto& [n, v] : options.set_environment)
            if (name == n) return true;
        return false;
    };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (!replaced(*e)) p.environment_storage.emplace_back(*e);
    }
    for (const auto& [n, v] : options.set_environment) p.environment_storage.push_back(n + "=" + v);
    for (auto& a : p.argument_storage) p.argv.push_back(a.data());
    p.argv.push_back(nullptr);
    for (auto& e : p.environment_storage) p.envp.push_back(e.data());
    p.envp.push_back(nullptr);
    if (options.output_file) {
        p.output = Fd(::open(options.output_file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    }
    return p;
}

[[noreturn]] void child_after_fork(PreparedLaunch& p, pid_t host, int gate, int exec_error) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The program starts with no blocked signals and SIGPIPE at its default, whatever the host set.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (::getppid() != host) ::_exit(127);  // the host ended before the signal was armed
    const int null_fd = ::open("/dev/null", O_WRONLY);
    const int out = p.output ? p.output.get() : null_fd;
    if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        // A second handle for standard error; when even dup2 fails it goes to nothing.
        if (::dup2(out, STDERR_FILENO) < 0 && null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
    }
    // Nothing of the host's beyond the three standard streams, the gate and the exec-error pipe stays
    // open: a held child must not keep other children's gates (or anything else) open.
    const auto lo = static_cast<unsigned>(std::min(gate, exec_error));
    const auto hi = static_cast<unsigned>(std::max(gate, exec_error));
    ::syscall(SYS_close_range, 3u, lo - 1, 0u);
    ::syscall(SYS_close_range, lo + 1, hi - 1, 0u);
    ::syscall(SYS_close_range, hi + 1, ~0u, 0u);
    char go = 0;
    ssize_t got;
    do {
        got = ::read(gate, &go, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) ::_exit(127);  // the host dropped the child without letting it go
    ::close(gate);
    if (!p.working_folder.empty() && ::chdir(p.working_folder.c_str()) != 0) {
        const int err = errno;
        (void)!::write(exec_error, &err, sizeof err);
        ::_exit(127);
    }
    ::execve(p.program.c_str(), p.argv.data(), p.envp.data());
    const int err = errno;
    (void)!::write(exec_error, &err, sizeof err);
    ::_exit(127);
}

class PosixProcessSystem final : public ProcessSystem {
public:
    PosixProcessSystem() : spawner_([this](std::stop_token stop) { run_spawner(stop); }) {}

    ~PosixProcessSystem() override {
        spawner_.request_stop();
        cv_.notify_all();
    }

    std::optional<std::filesystem::path> current_executable() override {
        std::error_code ec;
        auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::nullopt;
        return p;
    }

    tl::expected<std::unique_ptr<ChildProcess>, std::string> launch_held(const LaunchOptions& options) override {
        Forked forked;
        std::promise<void> done;
        auto finished = done.get_future();
        {
            std::lock_guard lock(mu_);
            jobs_.push_back([&] {
                forked = fork_held(options);
                done.set_value();
            });
        }
        cv_.notify_all();
        finished.get();
        if (!forked.error.empty()) return tl::unexpected(forked.error);
        return std::unique_ptr<ChildProcess>(
            new PosixChild(forked.pid, std::move(forked.gate), std::move(forked.exec_error)));
    }

    std::vector<ProcessEntry> list_user_processes(std::string_view program_name) override {
        std::vector<ProcessEntry> found;
        const auto me = static_cast<std::uint32_t>(::getpid());
        const auto uid = ::geteuid();
        for_each_proc_pid([&](std::uint32_t pid) {
            if (pid == me) return;
            struct stat st {};
            if (::stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0 || st.st_uid != uid) return;
            auto program = program_of(pid);
            if (!program || program->filename() != program_name) return;
            const auto fields = stat_of(pid);
            if (!fields) return;  // ended meanwhile
            found.push_back({pid, *program, fields->ppid, fields->starttime});
        });
        return found;
    }

    tl::expected<void, std::string> kill_tree(std::uint32_t pid) override { return kill_process_tree(pid); }

    PortListener port_listener(std::uint16_t port, std::uint32_t expected_pid) override {
        const auto listeners = loopback_listeners(port);
        if (listeners.empty()) return PortListener::Nobody;
        const auto owned = socket_inodes_of(expected_pid);
        for (auto inode : listeners)
            if (!owned.contains(inode)) return PortListener::Other;
        return PortListener::Expected;
    }

private:
    struct Forked {
        pid_t pid = -1;
        Fd gate;
        Fd exec_error;
        std::string error;
    };

    static Forked fork_held(const LaunchOptions& options) {
        Forked result;
        auto gate = make_gate();
        auto exec_error = make_pipe();
        if (!gate || !exec_error) {
            result.error = !gate ? gate.error() : exec_error.error();
            return result;
        }
        PreparedLaunch prepared = prepare(options);
        const pid_t host = ::getpid();
        const pid_t pid = ::fork();
        if (pid < 0) {
            result.error = errno_text(errno);
            return result;
        }
        if (pid == 0) child_after_fork(prepared, host, gate->first.get(), exec_error->second.get());
        ::setpgid(pid, pid);  // also here, so the group exists whichever side runs first
        result.pid = pid;
        result.gate = std::move(gate->second);
        result.exec_error = std::move(exec_error->first);
        return result;
    }

    static std::set<unsigned long> socket_inodes_of(std::uint32_t pid) {
        std::set<unsigned long> inodes;
        std::error_code ec;
        const std::filesystem::path fd_dir = "/proc/" + std::to_string(pid) + "/fd";
        for (std::filesystem::directory_iterator it(fd_dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code link_ec;
            const auto target = std::filesystem::read_symlink(it->path(), link_ec).string();
            static constexpr std::string_view kPrefix = "socket:[";
            if (link_ec || !target.starts_with(kPrefix) || !target.ends_with(']')) continue;
            unsigned long inode = 0;
            const auto digits = std::string_view(target).substr(kPrefix.size(), target.size() - kPrefix.size() - 1);
            if (std::from_chars(digits.data(), digits.data() + digits.size(), inode).ec == std::errc()) inodes.insert(inode);
        }
        return inodes;
    }

    void run_spawner(std::stop_token stop) {
        std::unique_lock lock(mu_);
        while (true) {
            cv_.wait(lock, stop, [&] { return !jobs_.empty(); });
            if (stop.stop_requested()) return;  // nobody can be calling in while the system is destroyed
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable_any cv_;
    std::deque<std::function<void()>> jobs_;
    std::jthread spawner_;  // last member: it starts after the queue exists and stops before it goes
};

}  // namespace

std::shared_ptr<ProcessSystem> make_posix_process_system() { return std::make_shared<PosixProcessSystem>(); }

std::shared_ptr<ProcessSystem> make_process_system() { return make_posix_process_system(); }

tl::expected<void, std::string> listen_on_loopback_once(std::uint16_t port) {
    const Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return tl::unexpected("socket: " + errno_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return tl::unexpected("bind: " + errno_text(errno));
    if (::listen(socket.get(), 128) != 0) return tl::unexpected("listen: " + errno_text(errno));
    return {};
}

}  // namespace lumenook_desktop_lib::platform
