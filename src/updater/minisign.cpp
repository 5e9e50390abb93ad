/*
 * Unwraps the base64 text of a key file or a signature file and proves with OpenSSL that a block
 * of data was signed by that key. Both public functions take the same path: decode the outer
 * base64, cut the result into lines, decode the inner base64 lines and check their exact sizes
 * before reading at fixed offsets. verify_minisign takes the key that parse_public_key produced
 * and returns normally only when both signatures hold. Nothing is kept between calls.
 */
#include "updater/minisign.hpp"

#include "wire/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace zarvo::updater {
namespace {

std::string decode(std::string_view text, const char* what) {
    auto bytes = wire::base64_decode(text);
    if (!bytes) throw std::runtime_error(std::string("the ") + what + " is not valid base64");
    return std::move(*bytes);
}

// The views point into the caller's text, which must outlive them; both callers keep it in a
// local. A final newline adds no empty line, but blank lines in between are kept: "a\r\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// False means that the signature does not match, while a throw means that the check could not be
// set up. Only a result of 1 counts as a match, so an error inside the last call also gives false.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, std::string_view signature, std::string_view message) {
    using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
    Key pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!pkey || !context) throw std::runtime_error("the signature could not be checked");
    // The digest type stays null because Ed25519 does its own hashing; OpenSSL then requires the
    // one-shot EVP_DigestVerify instead of update calls.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        throw std::runtime_error("the signature could not be checked");
    }
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::string blake2b512(std::string_view data) {
    std::string digest(64, '\0');
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_blake2b512(),
                   nullptr) != 1 ||
        length != 64) {
        throw std::runtime_error("the signature could not be checked");
    }
    return digest;
}

}  // namespace

MinisignKey parse_public_key(std::string_view base64_file) {
    const std::string file = decode(base64_file, "updater public key");
    auto lines = lines_of(file);
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) {
        throw std::runtime_error("the updater public key is not a minisign public key");
    }
    const std::string raw = decode(lines[1], "updater public key");
    // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10
    // below. The size test keeps both copies inside the string.
    if (raw.size() != 42 || raw.compare(0, 2, "Ed") != 0) {
        throw std::runtime_error("the updater public key is not a minisign Ed25519 key");
    }
    MinisignKey key;
    std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
    std::copy_n(raw.begin() + 10, 32, key.public_key.begin());
    return key;
}

void verify_minisign(const MinisignKey& key, std::string_view base64_signature_file, std::string_view data) {
    const std::string file = decode(base64_signature_file, "update signature");
    auto lines = lines_of(file);
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        throw std::runtime_error("the update signature is not a minisign signature");
    }
    const std::string raw = decode(lines[1], "update signature");
    const std::string global = decode(lines[3], "update signature");
    // Here 74 is 2 of algorithm, 8 of key id and 64 of signature; the global signature is a bare
    // 64 bytes.
    if (raw.size() != 74 || global.size() != 64)
        throw std::runtime_error("the update signature is not a minisign signature");
    const std::string_view algorithm(raw.data(), 2);
    if (algorithm != "Ed" && algorithm != "ED")
        throw std::runtime_error("the update signature uses an unknown algorithm");
    // Comparing the ids first gives a wrong key its own message instead of the one for a
    // mismatching file.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), reinterpret_cast<const std::uint8_t*>(raw.data() + 2))) {
        throw std::runtime_error("the update was signed with another key than the updater's public key");
    }
    const std::string_view signature(raw.data() + 10, 64);
    // The digest needs a named local because the view passed below points into it.
    const std::string digest = algorithm == "ED" ? blake2b512(data) : std::string();
    if (!ed25519_verify(key.public_key, signature, algorithm == "ED" ? std::string_view(digest) : data)) {
        throw std::runtime_error("the update's signature does not match the downloaded file");
    }
    // The trusted comment is signed too, so that it cannot be swapped for another.
    std::string signed_comment(signature);
    // The signed message is the 64 raw signature bytes followed by the comment without its prefix,
    // so "trusted comment: abc" is checked as 67 bytes.
    signed_comment.append(lines[2].substr(trusted_prefix.size()));
    if (!ed25519_verify(key.public_key, global, signed_comment)) {
        throw std::runtime_error("the update signature's trusted comment does not match its signature");
    }
}

}  // namespace zarvo::updater
