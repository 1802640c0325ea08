#pragma once
// Windows Credential Manager as a backend of the store's test suites (support/credential_contract.hpp,
// support/auth_record_contract.hpp).
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>
#include <wincred.h>

#include "platform/credentials.hpp"
#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::test_support {

// A service of this test run alone, so that runs side by side never meet in the store.
inline std::string credential_test_service() {
    return "com.lumenook.desktop.test-" + std::to_string(GetCurrentProcessId());
}

struct CredentialManagerBackend {
    static constexpr const char* kName = "CredentialManager";
    static void start() {}
    static std::optional<std::string> unavailable() { return std::nullopt; }
    static std::string service() { return credential_test_service(); }
    static std::shared_ptr<platform::CredentialBackend> make() { return platform::make_windows_credentials(service()); }
    // The target name of the account's generic credential; there is at most one.
    static std::optional<std::vector<std::string>> names_of(std::string_view account) {
        const auto target = platform::windows::widen(std::string(account) + "." + service());
        PCREDENTIALW found = nullptr;
        if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) return std::vector<std::string>{};
        std::vector<std::string> names{platform::windows::narrow(found->TargetName)};
        CredFree(found);
        return names;
    }
};

}  // namespace lumenook_desktop_lib::test_support
