#include "platform/windows/user.hpp"

#include <windows.h>
#include <sddl.h>

#include <vector>

#include "platform/windows/handle.hpp"
#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform::windows {

namespace {

tl::expected<std::string, std::string> token_user_sid(HANDLE process) {
    HANDLE raw_token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return tl::unexpected(last_call_failed("OpenProcessToken"));
    const Handle token(raw_token);
    DWORD needed = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    if (needed == 0) return tl::unexpected(last_call_failed("GetTokenInformation"));
    std::vector<unsigned char> buffer(needed);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), needed, &needed))
        return tl::unexpected(last_call_failed("GetTokenInformation"));
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(user->User.Sid, &text)) return tl::unexpected(last_call_failed("ConvertSidToStringSidW"));
    std::string out = narrow(text);
    LocalFree(text);
    return out;
}

}  // namespace

tl::expected<std::string, std::string> current_user_sid() { return token_user_sid(GetCurrentProcess()); }

std::optional<std::string> process_user_sid(std::uint32_t pid) {
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return std::nullopt;
    auto sid = token_user_sid(process.get());
    if (!sid) return std::nullopt;
    return *sid;
}

}  // namespace lumenook_desktop_lib::platform::windows
