#pragma once
// Minisign signatures, as update manifests carry them: the public key and the signature each the
// base64 text of a minisign file. Verified with OpenSSL's Ed25519, over the file itself ("Ed") or
// over its BLAKE2b-512 digest (the prehashed "ED" form), and with the global signature over the
// trusted comment. Every failure throws std::runtime_error with a text for the user.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarvo::updater {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

/// The key of a base64-encoded minisign public-key file (a comment line and the key line).
MinisignKey parse_public_key(std::string_view base64_file);

/// Checks that `data` is what the holder of `key` signed; throws when it is not.
void verify_minisign(const MinisignKey& key, std::string_view base64_signature_file, std::string_view data);

}  // namespace zarvo::updater
