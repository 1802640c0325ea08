#include "platform/credentials.hpp"

namespace lumenook_desktop_lib::platform {

tl::expected<std::optional<std::string>, CredentialError> MemoryCredentials::read(std::string_view account) {
    std::lock_guard lock(mu_);
    if (unavailable_) return tl::unexpected(CredentialError{*unavailable_});
    if (failing_reads_.count(account) > 0) {
        return tl::unexpected(CredentialError{"the store refused to read " + std::string(account)});
    }
    const auto it = entries_.find(account);
    if (it == entries_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second};
}

tl::expected<void, CredentialError> MemoryCredentials::write(std::string_view account, std::string_view secret) {
    std::lock_guard lock(mu_);
    if (unavailable_) return tl::unexpected(CredentialError{*unavailable_});
    std::string stored(secret);
    if (corrupt_ && !stored.empty()) stored.back() = static_cast<char>(stored.back() ^ 0x01);
    entries_[std::string(account)] = std::move(stored);
    ++writes_;
    return {};
}

tl::expected<void, CredentialError> MemoryCredentials::remove(std::string_view account) {
    std::lock_guard lock(mu_);
    if (unavailable_) return tl::unexpected(CredentialError{*unavailable_});
    if (const auto it = entries_.find(account); it != entries_.end()) entries_.erase(it);
    return {};
}

void MemoryCredentials::set_unavailable(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    unavailable_ = std::move(message);
}

void MemoryCredentials::fail_reads_of(std::string account) {
    std::lock_guard lock(mu_);
    failing_reads_.insert(std::move(account));
}

void MemoryCredentials::corrupt_writes(bool on) {
    std::lock_guard lock(mu_);
    corrupt_ = on;
}

void MemoryCredentials::put(std::string account, std::string secret) {
    std::lock_guard lock(mu_);
    entries_[std::move(account)] = std::move(secret);
}

std::optional<std::string> MemoryCredentials::get(const std::string& account) const {
    std::lock_guard lock(mu_);
    const auto it = entries_.find(account);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

std::size_t MemoryCredentials::writes() const {
    std::lock_guard lock(mu_);
    return writes_;
}

}  // namespace lumenook_desktop_lib::platform
