#include "lumenook_desktop/server/process_self.hpp"

#include <atomic>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <pthread.h>
#endif

namespace lumenook_desktop::server::process_self {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

// The one event the console control handler sets: the system calls the handler on a thread of its own,
// with no argument to carry an object, so the event is the process's. Manual reset: once asked to stop,
// the process stays asked.
HANDLE stop_event() {
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI on_console_control(DWORD kind) {
    switch (kind) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            SetEvent(stop_event());
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

std::optional<fs::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        // A full buffer means the path was cut: try again with more room.
        if (length < buffer.size()) return fs::path(buffer.substr(0, length));
        if (buffer.size() >= 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

void hold_stop_requests() {
    stop_event();
    SetConsoleCtrlHandler(on_console_control, TRUE);
}

struct StopListener::Wait {
    HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Wait() {
        if (ended) CloseHandle(ended);
    }
};

StopListener::StopListener(std::function<void()> on_stop) : wait_(std::make_unique<Wait>()) {
    thread_ = std::thread([wait = wait_.get(), on_stop = std::move(on_stop)] {
        const HANDLE events[] = {stop_event(), wait->ended};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) on_stop();
    });
}

StopListener::~StopListener() {
    SetEvent(wait_->ended);
    thread_.join();
}

#else

namespace {

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

std::optional<fs::path> executable_path() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

void hold_stop_requests() {
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct StopListener::Wait {
    std::atomic<bool> ended{false};
};

StopListener::StopListener(std::function<void()> on_stop) : wait_(std::make_unique<Wait>()) {
    thread_ = std::thread([wait = wait_.get(), on_stop = std::move(on_stop)] {
        const sigset_t set = stop_signals();
        int signal_number = 0;
        sigwait(&set, &signal_number);
        if (!wait->ended) on_stop();
    });
}

StopListener::~StopListener() {
    // The signal stays pending on the listening thread until its sigwait takes it, so it cannot be lost
    // however early this runs.
    wait_->ended = true;
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
}

#endif

}  // namespace lumenook_desktop::server::process_self
