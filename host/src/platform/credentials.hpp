#pragma once
// The operating system's credential store: secrets of one service, one entry per account. Entries
// hold bytes as given; a missing entry is not an error (read gives none, remove succeeds).
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace lumenook_desktop_lib::platform {

struct CredentialError {
    std::string message;  // the store's own text
};

class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;
    virtual tl::expected<std::optional<std::string>, CredentialError> read(std::string_view account) = 0;
    virtual tl::expected<void, CredentialError> write(std::string_view account, std::string_view secret) = 0;
    virtual tl::expected<void, CredentialError> remove(std::string_view account) = 0;
};

// The Secret Service of the desktop session (libsecret): items of the default collection carrying the
// attributes "service" and "account", labelled "<account>.<service>".
std::shared_ptr<CredentialBackend> make_secret_service_credentials(std::string service);

// Windows Credential Manager holds at most this many bytes of secret per credential; the Windows
// backend refuses a longer one before it reaches the store.
inline constexpr std::size_t kMaxCredentialSecretBytes = 2560;

// Windows Credential Manager: generic credentials whose target name is "<account>.<service>" and
// whose user name is the account, kept for the user across logons and roaming with the profile.
std::shared_ptr<CredentialBackend> make_windows_credentials(std::string service);

// The store of the system this program was built for (defined by that backend): the Secret Service
// on Linux, Credential Manager on Windows.
std::shared_ptr<CredentialBackend> make_system_credentials(std::string service);

// In memory, for tests, with switches that make the store fail the way a real one can.
class MemoryCredentials final : public CredentialBackend {
public:
    tl::expected<std::optional<std::string>, CredentialError> read(std::string_view account) override;
    tl::expected<void, CredentialError> write(std::string_view account, std::string_view secret) override;
    tl::expected<void, CredentialError> remove(std::string_view account) override;

    // Every call fails with this text while set.
    void set_unavailable(std::optional<std::string> message);
    // Reads of this account fail (the others work).
    void fail_reads_of(std::string account);
    // Writes store the secret with its last byte changed, so a read-back differs.
    void corrupt_writes(bool on);

    // Direct access for arranging and checking a test.
    void put(std::string account, std::string secret);
    std::optional<std::string> get(const std::string& account) const;
    std::size_t writes() const;

private:
    mutable std::mutex mu_;
    std::map<std::string, std::string, std::less<>> entries_;
    std::optional<std::string> unavailable_;
    std::set<std::string, std::less<>> failing_reads_;
    bool corrupt_ = false;
    std::size_t writes_ = 0;
};

}  // namespace lumenook_desktop_lib::platform
