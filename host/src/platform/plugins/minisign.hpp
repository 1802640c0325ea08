#pragma once
// Verification of minisign signatures (Ed25519; the prehashed form signs the BLAKE2b-512 digest of the
// file), as the updater checks a downloaded package against the public key of the manifest.
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace lumenook_desktop_lib::platform::plugins {

// `public_key_file` and `signature_file` are the texts of a minisign ".pub" and ".minisig" file
// (comment lines included); the updater's settings carry each as Base64 of that text, which
// `verify_minisign_base64` decodes first. Failures say what did not hold.
tl::expected<void, std::string> verify_minisign(std::string_view data, std::string_view public_key_file,
                                                std::string_view signature_file);
tl::expected<void, std::string> verify_minisign_base64(std::string_view data, std::string_view public_key_base64,
                                                       std::string_view signature_base64);

}  // namespace lumenook_desktop_lib::platform::plugins
