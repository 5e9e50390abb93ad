/*
 * Produces real key and signature files, so the verifier can be tested without stored secrets.
 * Each object generates its own Ed25519 key pair; public_key() and sign() wrap the raw bytes in
 * the text layout and encode the whole file once more. A signature file holds two signatures, the
 * second covering the first together with the trusted comment.
 */
#pragma once
// Minisign keys and signatures made by the tests themselves with OpenSSL, in the files' own
// format: the key file and the signature file, each as the base64 text a manifest carries.
#include "wire/base64.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace zarvo::updater::testing {

class MinisignSigner {
public:
    // The id must be exactly 8 bytes long to fit the format. Passed as a literal it ends at its
    // first zero byte, so it cannot contain one.
    explicit MinisignSigner(std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08")
        : key_id_(std::move(key_id)), key_(nullptr, &EVP_PKEY_free) {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                        &EVP_PKEY_CTX_free);
        EVP_PKEY* key = nullptr;
        if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) {
            throw std::runtime_error("no Ed25519 key");
        }
        // Takes ownership only once generation has succeeded.
        key_.reset(key);
    }

    /// The base64 of the public-key file.
    std::string public_key() const {
        std::string raw(32, '\0');
        std::size_t length = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &length);
        // The key line encodes 2 + 8 + 32 = 42 bytes: algorithm, key id, public key.
        const std::string file =
            "untrusted comment: minisign public key\n" + wire::base64_encode("Ed" + key_id_ + raw) + "\n";
        return wire::base64_encode(file);
    }

    /// The base64 of the signature file of `data`, over the data itself or its BLAKE2b-512 digest.
    std::string sign(const std::string& data, bool prehashed,
                     const std::string& trusted = "timestamp:1 file:zarvo") const {
        const std::string message = prehashed ? blake2b(data) : data;
        const std::string signature = raw_sign(message);
        // Covers the 64 raw signature bytes and the comment's text, without its "trusted comment:
        // " label or line break.
        const std::string global = raw_sign(signature + trusted);
        // "ED" tells the verifier that the digest was signed, "Ed" the data itself. The encoded
        // line holds 2 + 8 + 64 = 74 bytes.
        const std::string file = "untrusted comment: signature from minisign secret key\n" +
                                 wire::base64_encode((prehashed ? "ED" : "Ed") + key_id_ + signature) +
                                 "\ntrusted comment: " + trusted + "\n" + wire::base64_encode(global) + "\n";
        return wire::base64_encode(file);
    }

private:
    std::string raw_sign(const std::string& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        std::string out(64, '\0');
        std::size_t length = out.size();
        // Ed25519 hashes internally, so no digest type may be given, and the message has to be
        // passed in one call.
        if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
            EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
            throw std::runtime_error("signing failed");
        }
        return out;
    }

    static std::string blake2b(const std::string& data) {
        // 512 bits are 64 bytes.
        std::string digest(64, '\0');
        unsigned int length = 0;
        EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, EVP_blake2b512(),
                   nullptr);
        return digest;
    }

    std::string key_id_;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

}  // namespace zarvo::updater::testing
