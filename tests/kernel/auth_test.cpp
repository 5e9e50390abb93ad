/*
 * Checks message signing with HMAC-SHA256 against Python's hmac module as an independent
 * reference. A table of keys and four-part messages is signed by both sides and the digests are
 * compared. Further tests change a good signature or the signed content and expect a refusal, and
 * show that an empty key turns signing off.
 */
#include "kernel/client/auth.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace zarvo::kernel {
namespace {

using testing::hex;

struct SignCase {
    std::string key;
    std::array<std::string, 4> parts;
};

// The first case is also the base for the refusal test, so it needs a non-empty key.
const std::vector<SignCase> sign_cases = {
    {"2c2f3a2e-7f41-4e4b-9c39-2b3e0c1d5a10", {R"({"msg_id":"a","msg_type":"kernel_info_request"})", "{}", "{}", "{}"}},
    {"k", {"", "", "", ""}},
    {"schl\xc3\xbcssel with spaces", {"{\"a\":1}", "{\"b\":\"\xe2\x82\xac\"}", "{}", "[1,2,3]"}},
    {std::string(100, 'x'), {"{}", "{}", "{}", std::string(60000, 'z')}},  // a key longer than a block
    {std::string(64, 'b'), {"{}", "{}", "{}", "{}"}},                      // a key of exactly one block
    {std::string(65, 'c'), {"{}", "{}", "{}", "{}"}},                      // one byte past it
};

// Python's hmac module is the oracle for every digest.
std::vector<std::string> python_digests(const std::vector<SignCase>& cases) {
    testing::TempDir root;
    std::vector<std::string> args;
    for (const auto& c : cases) {
        // Hex carries empty strings and non-ASCII bytes unharmed through the command line. The
        // longest part, 60000 bytes, becomes 120000 digits, below the 131072 bytes Linux allows
        // for one argument with 4 KiB pages.
        args.push_back(hex(c.key));
        // Each case adds five arguments, the key and its four parts, which is the step the script
        // uses to walk through them.
        for (const auto& part : c.parts) args.push_back(hex(part));
    }
    std::string out = testing::run_python(root.path(), R"(
import hashlib, hmac, sys
a = [bytes.fromhex(x) for x in sys.argv[1:]]
for i in range(0, len(a), 5):
    h = hmac.new(a[i], digestmod=hashlib.sha256)
    for part in a[i + 1:i + 5]:
        h.update(part)
    print(h.hexdigest())
)",
                                          args);
    std::vector<std::string> digests;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) digests.push_back(line);
    return digests;
}

SignedParts views(const std::array<std::string, 4>& parts) { return {parts[0], parts[1], parts[2], parts[3]}; }

TEST(Authentication, SignsLikePythonsHmacAndVerifiesItsOwnSignatures) {
    auto digests = python_digests(sign_cases);
    // Guards the indexing below: a script that printed too few lines would leave `digests` short.
    ASSERT_EQ(digests.size(), sign_cases.size());
    for (std::size_t i = 0; i < sign_cases.size(); ++i) {
        auto auth = make_authentication(sign_cases[i].key);
        // The second signature comes from a context the first one used.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(auth->sign(views(sign_cases[i].parts)), digests[i]) << "case " << i << " round " << round;
        }
        // Verifies the digest that came from Python, so the check does not rest on our own
        // signing.
        EXPECT_TRUE(auth->verify(digests[i], views(sign_cases[i].parts))) << "case " << i;
    }
}

TEST(Authentication, RefusesEverySignatureButTheExactOne) {
    const auto& c = sign_cases[0];
    auto auth = make_authentication(c.key);
    const std::string good = auth->sign(views(c.parts));
    std::string flipped = good;
    // The replacement depends on the digit found, so the changed signature is sure to differ from
    // the good one.
    flipped[10] = flipped[10] == 'a' ? 'b' : 'a';
    std::string upper = good;
    // The cast matters because toupper is undefined for negative char values.
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // A SHA-256 digest has 64 hex digits, so the truncated entry has 63 and the extended one 65;
    // both agree with the good signature as far as they go.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {"empty", ""},
        {"one digit changed", flipped},
        {"upper-case hex", upper},
        {"truncated", good.substr(0, 63)},
        {"extended", good + "0"},
        {"signed with another key", make_authentication("other")->sign(views(c.parts))},
    };
    for (const auto& [name, signature] : bad) {
        EXPECT_FALSE(auth->verify(signature, views(c.parts))) << name;
    }
    auto changed = c.parts;
    changed[3] = R"({"code":"evil"})";
    EXPECT_FALSE(auth->verify(good, views(changed))) << "content changed";
}

// With no key the signature is the empty string, and verification accepts whatever signature comes
// with the message, even one that is not empty.
TEST(Authentication, EmptyKeySendsUnsignedAndAcceptsAnything) {
    auto auth = make_authentication("");
    const std::array<std::string, 4> parts{"{}", "{}", "{}", "{}"};
    EXPECT_EQ(auth->sign(views(parts)), "");
    EXPECT_TRUE(auth->verify("", views(parts)));
    EXPECT_TRUE(auth->verify("deadbeef", views(parts)));
}

}  // namespace
}  // namespace zarvo::kernel
