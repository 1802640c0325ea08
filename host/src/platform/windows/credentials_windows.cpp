#include "platform/credentials.hpp"

#include <windows.h>
#include <wincred.h>

#include <fmt/format.h>

#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {

namespace {

using windows::call_failed;
using windows::widen;

// Generic credentials of Credential Manager: target "<account>.<service>", user name the account,
// the secret's bytes as given, kept for the user across logons and roaming with the profile.
class WindowsCredentials final : public CredentialBackend {
public:
    explicit WindowsCredentials(std::string service) : service_(std::move(service)) {}

    tl::expected<std::optional<std::string>, CredentialError> read(std::string_view account) override {
        PCREDENTIALW found = nullptr;
        if (!CredReadW(target(account).c_str(), CRED_TYPE_GENERIC, 0, &found)) {
            const DWORD code = GetLastError();
            if (code == ERROR_NOT_FOUND) return std::optional<std::string>{};
            return tl::unexpected(CredentialError{call_failed("CredReadW", code)});
        }
        std::string secret(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
        SecureZeroMemory(found->CredentialBlob, found->CredentialBlobSize);
        CredFree(found);
        return std::optional<std::string>{std::move(secret)};
    }

    tl::expected<void, CredentialError> write(std::string_view account, std::string_view secret) override {
        // Windows refuses a longer blob with a bare "parameter is incorrect"; say which limit it is.
        if (secret.size() > kMaxCredentialSecretBytes)
            return tl::unexpected(CredentialError{fmt::format(
                "CredWriteW failed: the secret is {} bytes, more than the {} bytes a credential holds", secret.size(),
                kMaxCredentialSecretBytes)});
        std::wstring target_name = target(account);
        std::wstring user_name = widen(account);
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = target_name.data();
        credential.UserName = user_name.data();
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
        // CredWriteW only reads the blob; the structure's field is not const.
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
        if (!CredWriteW(&credential, 0)) return tl::unexpected(CredentialError{windows::last_call_failed("CredWriteW")});
        return {};
    }

    tl::expected<void, CredentialError> remove(std::string_view account) override {
        if (!CredDeleteW(target(account).c_str(), CRED_TYPE_GENERIC, 0)) {
            const DWORD code = GetLastError();
            if (code == ERROR_NOT_FOUND) return {};
            return tl::unexpected(CredentialError{call_failed("CredDeleteW", code)});
        }
        return {};
    }

private:
    std::wstring target(std::string_view account) const { return widen(fmt::format("{}.{}", account, service_)); }

    std::string service_;
};

}  // namespace

std::shared_ptr<CredentialBackend> make_windows_credentials(std::string service) {
    return std::make_shared<WindowsCredentials>(std::move(service));
}

std::shared_ptr<CredentialBackend> make_system_credentials(std::string service) {
    return make_windows_credentials(std::move(service));
}

}  // namespace lumenook_desktop_lib::platform
