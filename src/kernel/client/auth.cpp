#include "kernel/client/auth.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace zarvo::kernel {
namespace {

class NoSigning final : public Authentication {
public:
    std::string sign(const SignedParts&) const override { return {}; }
    bool verify(std::string_view, const SignedParts&) const override { return true; }
};

struct MacDeleter {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

class HmacSha256 final : public Authentication {
public:
    explicit HmacSha256(std::string_view key) {
        std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
        if (!mac) throw std::runtime_error("HMAC is not available");
        keyed_.reset(EVP_MAC_CTX_new(mac.get()));
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        if (!keyed_ ||
            EVP_MAC_init(keyed_.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) != 1) {
            throw std::runtime_error("HMAC-SHA256 setup failed");
        }
    }

    std::string sign(const SignedParts& parts) const override {
        // Each call works on a copy of the keyed context of its own, so one instance serves every
        // thread. Copies are kept for the next calls: a copy costs allocations and a wipe for each
        // message, while a context started again on its own key only resets its hash.
        Context ctx = lend();
        if (EVP_MAC_init(ctx.get(), nullptr, 0, nullptr) != 1) throw std::runtime_error("HMAC-SHA256 restart failed");
        for (std::string_view part : parts) {
            EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(part.data()), part.size());
        }
        unsigned char digest[EVP_MAX_MD_SIZE];
        std::size_t length = 0;
        if (EVP_MAC_final(ctx.get(), digest, &length, sizeof digest) != 1) {
            throw std::runtime_error("HMAC-SHA256 failed");
        }
        give_back(std::move(ctx));
        static constexpr char hex[] = "0123456789abcdef";
        std::string text(length * 2, '\0');
        for (std::size_t i = 0; i < length; ++i) {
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
    using Context = std::unique_ptr<EVP_MAC_CTX, MacDeleter>;

    Context lend() const {
        {
            std::lock_guard lock(spare_mutex_);
            if (!spare_.empty()) {
                Context ctx = std::move(spare_.back());
                spare_.pop_back();
                return ctx;
            }
        }
        Context ctx(EVP_MAC_CTX_dup(keyed_.get()));
        if (!ctx) throw std::runtime_error("HMAC-SHA256 context copy failed");
        return ctx;
    }

    void give_back(Context ctx) const {
        std::lock_guard lock(spare_mutex_);
        spare_.push_back(std::move(ctx));
    }

    Context keyed_;
    // As many as threads have signed at once: the I/O thread and a few senders.
    mutable std::mutex spare_mutex_;
    mutable std::vector<Context> spare_;
};

}  // namespace

std::unique_ptr<Authentication> make_authentication(std::string_view key) {
    if (key.empty()) return std::make_unique<NoSigning>();
    return std::make_unique<HmacSha256>(key);
}

}  // namespace zarvo::kernel
