/*
 * Tests signature verification, public-key parsing and base64 decoding against inputs that are
 * each wrong in one particular way. Fresh signers supply keys and signatures, and error_of turns
 * the outcome of a call into a string, so accepted and refused inputs can share one table.
 */
#include "updater/minisign.hpp"
#include "minisign_signer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zarvo::updater {
namespace {

using testing::MinisignSigner;

// An empty result means that nothing was thrown. Exceptions not derived from std::runtime_error
// pass through and fail the test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
        return "";
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

TEST(Minisign, VerifiesSignaturesMadeHere) {
    const MinisignSigner signer;
    const MinisignSigner stranger("\x09\x09\x09\x09\x09\x09\x09\x09");
    // Has the same default key id as `signer` but its own key pair, so it shows that a matching id
    // alone is not enough.
    const MinisignSigner same_id_other_key;
    const std::string file(100000, 'z');
    const MinisignKey key = parse_public_key(signer.public_key());
    struct Case {
        const char* name;
        std::string signature;
        std::string data;
        std::string error;
    };
    std::string tampered = file;
    tampered[5000] = 'y';
    // Undoes the outer base64 to edit the file's text. Only the trusted comment changes, from 1 to
    // 2 at equal length, so the signature over the data still holds and the second signature is
    // what must fail.
    std::string wrong_comment = wire::base64_decode(signer.sign(file, false)).value();
    wrong_comment.replace(wrong_comment.find("timestamp:1"), 11, "timestamp:2");
    const Case cases[] = {
        {"good", signer.sign(file, false), file, ""},
        {"good, prehashed", signer.sign(file, true), file, ""},
        {"tampered file", signer.sign(file, false), tampered,
         "the update's signature does not match the downloaded file"},
        {"tampered file, prehashed", signer.sign(file, true), tampered,
         "the update's signature does not match the downloaded file"},
        {"another key id", stranger.sign(file, false), file,
         "the update was signed with another key than the updater's public key"},
        {"same id, wrong key", same_id_other_key.sign(file, true), file,
         "the update's signature does not match the downloaded file"},
        {"malformed base64", "not*base64", file, "the update signature is not valid base64"},
        {"base64 of garbage", wire::base64_encode("hello"), file, "the update signature is not a minisign signature"},
        {"swapped trusted comment", wire::base64_encode(wrong_comment), file,
         "the update signature's trusted comment does not match its signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(error_of([&] { verify_minisign(key, c.signature, c.data); }), c.error);
    }
}

TEST(Minisign, RefusesKeysThatAreNotMinisignKeys) {
    // The three inputs each get one step further: not base64, base64 of text that is no key file,
    // and a key file whose key line decodes to 5 bytes instead of 42.
    EXPECT_EQ(error_of([] { parse_public_key("%%%"); }), "the updater public key is not valid base64");
    EXPECT_EQ(error_of([] { parse_public_key(wire::base64_encode("just text")); }),
              "the updater public key is not a minisign public key");
    EXPECT_EQ(error_of([] {
                  parse_public_key(wire::base64_encode("untrusted comment: x\n" + wire::base64_encode("short") + "\n"));
              }),
              "the updater public key is not a minisign Ed25519 key");
}

TEST(Minisign, ReadsTheBuiltInKeyFormat) {
    // 152 characters of base64, as the configuration carries: a comment line and the key line.
    const std::string built_in =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDNDQjFDMkU3QzJGNzE5NQpSV1NWY1M5OExoekxBL2k5QTZ0NlNRZVRX"
        "djNmYzZLdDNrdnFwN0xkY29Wc0Q1ZDZLQm5vWTFFdgo=";
    // Catches a character lost or added where the literal is split over two lines.
    EXPECT_EQ(built_in.size(), 152u);
    EXPECT_EQ(error_of([&] { parse_public_key(built_in); }), "");
}

TEST(Base64, DecodesStrictly) {
    // Lengths 0 to 6 cover endings with no, one and two padding characters.
    for (const std::string text : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        EXPECT_EQ(wire::base64_decode(wire::base64_encode(text)), text);
    }
    // Missing or excess padding, padding before the end, and a character outside the alphabet must
    // each be refused.
    for (const char* bad : {"Zg", "Zg=", "Z===", "Zg==Zg==", "Zm9v!", "=Zm9"})
        EXPECT_FALSE(wire::base64_decode(bad)) << bad;
}

}  // namespace
}  // namespace zarvo::updater
