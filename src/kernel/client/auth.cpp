#include "kernel/client/auth.hpp"

// The digest's own functions, which OpenSSL 3 marks as superseded by its EVP interfaces: those
// spend more on setting up each message (provider dispatch, a keyed context copied under a lock)
// than on hashing a small one, and a kernel sends a handful of small messages for every cell.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>
#include <stdexcept>

namespace zarvo::kernel {
namespace {

class NoSigning final : public Authentication {
public:
    std::string sign(const SignedParts&) const override { return {}; }
    bool verify(std::string_view, const SignedParts&) const override { return true; }
};

// HMAC as RFC 2104 builds it: the key's inner and outer pads are hashed once, and each message
// starts from copies of those two states, so one instance serves every thread without a lock.
class HmacSha256 final : public Authentication {
public:
    explicit HmacSha256(std::string_view key) {
        unsigned char block[SHA256_CBLOCK] = {};
        if (key.size() > sizeof block) {
            SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), block);
        } else {
            std::memcpy(block, key.data(), key.size());
        }
        unsigned char pad[SHA256_CBLOCK];
        for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = block[i] ^ 0x36;
        bool ok = SHA256_Init(&inner_) == 1 && SHA256_Update(&inner_, pad, sizeof pad) == 1;
        for (std::size_t i = 0; i < sizeof pad; ++i) pad[i] = block[i] ^ 0x5c;
        ok = ok && SHA256_Init(&outer_) == 1 && SHA256_Update(&outer_, pad, sizeof pad) == 1;
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(pad, sizeof pad);
        if (!ok) throw std::runtime_error("HMAC-SHA256 setup failed");
    }

    ~HmacSha256() override {
        OPENSSL_cleanse(&inner_, sizeof inner_);
        OPENSSL_cleanse(&outer_, sizeof outer_);
    }

    std::string sign(const SignedParts& parts) const override {
        SHA256_CTX ctx = inner_;
        for (std::string_view part : parts) SHA256_Update(&ctx, part.data(), part.size());
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256_Final(digest, &ctx);
        ctx = outer_;
        SHA256_Update(&ctx, digest, sizeof digest);
        SHA256_Final(digest, &ctx);
        OPENSSL_cleanse(&ctx, sizeof ctx);
        static constexpr char hex[] = "0123456789abcdef";
        std::string text(2 * sizeof digest, '\0');
        for (std::size_t i = 0; i < sizeof digest; ++i) {
            text[2 * i] = hex[digest[i] >> 4];
            text[2 * i + 1] = hex[digest[i] & 0x0f];
        }
        return text;
    }

    bool verify(std::string_view signature, const SignedParts& parts) const override {
        std::string expected = sign(parts);
        // The length is public (always 64); only the content comparison must not leak timing.
        return signature.size() == expected.size() &&
               CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) == 0;
    }

private:
    SHA256_CTX inner_;
    SHA256_CTX outer_;
};

}  // namespace

std::unique_ptr<Authentication> make_authentication(std::string_view key) {
    if (key.empty()) return std::make_unique<NoSigning>();
    return std::make_unique<HmacSha256>(key);
}

}  // namespace zarvo::kernel
