#include "platform/single_instance.hpp"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <fmt/format.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/user.hpp"
#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {

namespace {

using windows::Handle;
using windows::last_call_failed;
using windows::widen;

constexpr auto kHandOffReadBudget = std::chrono::seconds(2);
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr DWORD kPipeBuffer = 64 * 1024;

// A security descriptor that lets only `sid` in, for the mutex and the pipe, and names `sid` its
// owner. The owner is what a second start checks when it may not read who runs the instance (an
// instance started as administrator): only a process of that user can make an object owned by it.
// The objects are labelled medium, the level of the user's ordinary starts: an instance started as
// administrator would otherwise make them at its own (high) level, and an ordinary start could then
// neither open the mutex nor write its hand-off into the pipe.
class UserOnlyDescriptor {
public:
    static tl::expected<UserOnlyDescriptor, std::string> make(const std::string& sid) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const auto sddl = widen(fmt::format("O:{}D:P(A;;GA;;;{})S:(ML;;NW;;;ME)", sid, sid));
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
            return tl::unexpected(last_call_failed("ConvertStringSecurityDescriptorToSecurityDescriptorW"));
        return UserOnlyDescriptor(descriptor);
    }
    UserOnlyDescriptor(UserOnlyDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, nullptr)) {}
    UserOnlyDescriptor(const UserOnlyDescriptor&) = delete;
    UserOnlyDescriptor& operator=(const UserOnlyDescriptor&) = delete;
    UserOnlyDescriptor& operator=(UserOnlyDescriptor&&) = delete;
    ~UserOnlyDescriptor() {
        if (descriptor_ != nullptr) LocalFree(descriptor_);
    }
    SECURITY_ATTRIBUTES attributes() const { return {sizeof(SECURITY_ATTRIBUTES), descriptor_, FALSE}; }

private:
    explicit UserOnlyDescriptor(PSECURITY_DESCRIPTOR descriptor) : descriptor_(descriptor) {}
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

bool is_user(std::uint32_t pid, const std::string& sid) {
    const auto user = windows::process_user_sid(pid);
    return user && *user == sid;
}

// The owner of the object behind `handle`, as text; none when it cannot be read.
std::optional<std::string> owner_sid(HANDLE handle) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::string> out;
    wchar_t* text = nullptr;
    if (owner && ConvertSidToStringSidW(owner, &text)) {
        out = windows::narrow(text);
        LocalFree(text);
    }
    LocalFree(descriptor);
    return out;
}

// Whether the instance serving `pipe` is this user's: its process runs as `sid`, or, where that
// process's token may not be read (an instance started as administrator, whose token a normal start
// may not open), the pipe it made is owned by `sid`.
bool served_by_user(HANDLE pipe, const std::string& sid) {
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server)) return false;
    if (const auto user = windows::process_user_sid(server)) return *user == sid;
    return owner_sid(pipe) == sid;
}

class WindowsInstanceLock final : public InstanceLock {
public:
    WindowsInstanceLock(Handle mutex, Handle pipe, Handle event, std::string sid)
        : mutex_(std::move(mutex)), pipe_(std::move(pipe)), event_(std::move(event)), sid_(std::move(sid)) {}

    ~WindowsInstanceLock() override {
        if (pending_) {
            CancelIoEx(pipe_.get(), &overlapped_);
            DWORD ignored = 0;
            GetOverlappedResult(pipe_.get(), &overlapped_, &ignored, TRUE);
        }
    }

    tl::expected<void, std::string> listen() {
        overlapped_ = OVERLAPPED{};
        overlapped_.hEvent = event_.get();
        ResetEvent(event_.get());
        if (ConnectNamedPipe(pipe_.get(), &overlapped_)) {
            connected_ = true;
            return {};
        }
        const DWORD code = GetLastError();
        if (code == ERROR_PIPE_CONNECTED || code == ERROR_NO_DATA) {
            // A start connected (and maybe already finished writing) before the wait began.
            connected_ = true;
            return {};
        }
        if (code != ERROR_IO_PENDING) return tl::unexpected(windows::call_failed("ConnectNamedPipe", code));
        pending_ = true;
        return {};
    }

    tl::expected<std::optional<HandOff>, std::string> next_hand_off(lumenook::common::Clock& clock,
                                                                   lumenook::common::Duration wait,
                                                                   std::stop_token stop) override {
        const auto deadline = clock.now() + wait;
        while (!connected_) {
            DWORD ignored = 0;
            if (GetOverlappedResult(pipe_.get(), &overlapped_, &ignored, FALSE)) {
                pending_ = false;
                connected_ = true;
                break;
            }
            const DWORD code = GetLastError();
            if (code != ERROR_IO_INCOMPLETE) {
                pending_ = false;
                if (code != ERROR_NO_DATA && code != ERROR_PIPE_CONNECTED)
                    return tl::unexpected(windows::call_failed("ConnectNamedPipe", code));
                connected_ = true;
                break;
            }
            if (clock.now() >= deadline) return std::optional<HandOff>{};
            if (!clock.sleep_for(kPoll, stop)) return std::optional<HandOff>{};
        }
        auto hand_off = read_connection(clock, stop);
        // Whatever came, the pipe is ready for the next start.
        DisconnectNamedPipe(pipe_.get());
        connected_ = false;
        if (auto listening = listen(); !listening) return tl::unexpected(listening.error());
        if (!hand_off) return tl::unexpected(hand_off.error());
        return std::optional<HandOff>{std::move(*hand_off)};
    }

private:
    tl::expected<HandOff, std::string> read_connection(lumenook::common::Clock& clock, std::stop_token stop) {
        ULONG client = 0;
        if (!GetNamedPipeClientProcessId(pipe_.get(), &client))
            return tl::unexpected(last_call_failed("GetNamedPipeClientProcessId"));
        if (!is_user(client, sid_)) return tl::unexpected(std::string("the peer is a process of another user"));
        const auto deadline = clock.now() + kHandOffReadBudget;
        std::string text;
        char buffer[4096];
        while (true) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe_.get(), nullptr, 0, nullptr, &available, nullptr)) {
                const DWORD code = GetLastError();
                if (code == ERROR_BROKEN_PIPE) break;  // the sender is done
                return tl::unexpected(windows::call_failed("PeekNamedPipe", code));
            }
            if (available == 0) {
                if (clock.now() >= deadline) return tl::unexpected(std::string("the sender did not finish in time"));
                if (!clock.sleep_for(kPoll, stop)) return tl::unexpected(std::string("shutting down"));
                continue;
            }
            // What is there is read at once, so this read does not block.
            OVERLAPPED read{};
            read.hEvent = event_.get();
            ResetEvent(event_.get());
            DWORD got = 0;
            const DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
            if (!ReadFile(pipe_.get(), buffer, want, nullptr, &read) && GetLastError() != ERROR_IO_PENDING) {
                const DWORD code = GetLastError();
                if (code == ERROR_BROKEN_PIPE) break;
                return tl::unexpected(windows::call_failed("ReadFile", code));
            }
            if (!GetOverlappedResult(pipe_.get(), &read, &got, TRUE)) {
                const DWORD code = GetLastError();
                if (code == ERROR_BROKEN_PIPE) break;
                return tl::unexpected(windows::call_failed("ReadFile", code));
            }
            text.append(buffer, got);
            if (text.size() > kMaxHandOffBytes) return tl::unexpected(fmt::format("more than {} bytes", kMaxHandOffBytes));
        }
        return read_hand_off(text);
    }

    Handle mutex_;
    Handle pipe_;
    Handle event_;
    std::string sid_;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    bool connected_ = false;
};

}  // namespace

tl::expected<InstanceNames, std::string> instance_names(std::string_view identifier) {
    auto sid = windows::current_user_sid();
    if (!sid) return tl::unexpected(sid.error());
    // The mutex lives in the session's own namespace; pipe names are machine-wide, so the pipe's name
    // carries the session: the same user signed in twice (at the console and over Remote Desktop) runs
    // one instance in each.
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        return tl::unexpected(last_call_failed("ProcessIdToSessionId"));
    return InstanceNames{fmt::format("Local\\{}-{}", identifier, *sid),
                         fmt::format("\\\\.\\pipe\\{}-{}-{}", identifier, *sid, session)};
}

tl::expected<std::unique_ptr<InstanceLock>, std::string> claim_instance(std::string_view identifier) {
    auto sid = windows::current_user_sid();
    if (!sid) return tl::unexpected(sid.error());
    auto names = instance_names(identifier);
    if (!names) return tl::unexpected(names.error());
    auto descriptor = UserOnlyDescriptor::make(*sid);
    if (!descriptor) return tl::unexpected(descriptor.error());
    SECURITY_ATTRIBUTES attributes = descriptor->attributes();

    Handle mutex(CreateMutexW(&attributes, FALSE, widen(names->mutex).c_str()));
    const DWORD mutex_code = GetLastError();
    // A mutex this start may not open is one an instance holds that runs above it (started as
    // administrator): this start hands over to it like to any other.
    if (!mutex && mutex_code == ERROR_ACCESS_DENIED) return std::unique_ptr<InstanceLock>{};
    if (!mutex) return tl::unexpected(windows::call_failed("CreateMutexW", mutex_code));
    if (mutex_code == ERROR_ALREADY_EXISTS) return std::unique_ptr<InstanceLock>{};

    // Only the first instance of the name: a pipe someone made before us is not ours to serve.
    Handle pipe(CreateNamedPipeW(widen(names->pipe).c_str(),
                                 PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                 kPipeBuffer, kPipeBuffer, 0, &attributes));
    if (!pipe) return tl::unexpected(last_call_failed("CreateNamedPipeW"));
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return tl::unexpected(last_call_failed("CreateEventW"));
    auto lock = std::make_unique<WindowsInstanceLock>(std::move(mutex), std::move(pipe), std::move(event), *sid);
    if (auto listening = lock->listen(); !listening) return tl::unexpected(listening.error());
    return std::unique_ptr<InstanceLock>(std::move(lock));
}

HandOffOutcome hand_off_to_instance(std::string_view identifier, const HandOff& hand_off) {
    const auto sid = windows::current_user_sid();
    const auto names = instance_names(identifier);
    if (!sid || !names) return HandOffOutcome::NoInstance;
    const auto pipe_name = widen(names->pipe);
    Handle pipe;
    // The pipe serves one start at a time: a busy one is waited for, at most 2 s.
    for (int attempt = 0; attempt < 2 && !pipe; ++attempt) {
        pipe.reset(CreateFileW(pipe_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe) break;
        const DWORD code = GetLastError();
        if (code == ERROR_ACCESS_DENIED) return HandOffOutcome::ForeignPeer;
        if (code != ERROR_PIPE_BUSY || !WaitNamedPipeW(pipe_name.c_str(), 2000)) return HandOffOutcome::NoInstance;
    }
    if (!pipe) return HandOffOutcome::NoInstance;
    // Never to a server of another user: it would learn the arguments and this start would end
    // without a window.
    if (!served_by_user(pipe.get(), *sid)) return HandOffOutcome::ForeignPeer;
    // A write the running instance does not take within 2 s is given up, as on the other systems.
    const Handle written(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!written) return HandOffOutcome::Delivered;
    const std::string text = hand_off_text(hand_off);
    for (std::size_t sent = 0; sent < text.size();) {
        OVERLAPPED write{};
        write.hEvent = written.get();
        ResetEvent(written.get());
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size() - sent, kPipeBuffer));
        if (!WriteFile(pipe.get(), text.data() + sent, chunk, nullptr, &write) && GetLastError() != ERROR_IO_PENDING) break;
        DWORD n = 0;
        if (WaitForSingleObject(written.get(), 2000) != WAIT_OBJECT_0) {
            CancelIoEx(pipe.get(), &write);
            GetOverlappedResult(pipe.get(), &write, &n, TRUE);
            break;
        }
        if (!GetOverlappedResult(pipe.get(), &write, &n, FALSE) || n == 0) break;
        sent += n;
    }
    return HandOffOutcome::Delivered;
}

}  // namespace lumenook_desktop_lib::platform
