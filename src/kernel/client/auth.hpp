#pragma once
// Message signing of the Jupyter wire: HMAC-SHA256 over the four JSON frames as lower-case hex,
// or no signing at all when the connection's key is empty.

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace zarvo::kernel {

/// The header, parent_header, metadata and content frames, in that order.
using SignedParts = std::array<std::string_view, 4>;

/// Signs outgoing and verifies incoming messages; make_authentication picks the implementation.
class Authentication {
public:
    virtual ~Authentication() = default;
    /// The signature frame for the four parts (empty when messages go unsigned).
    virtual std::string sign(const SignedParts& parts) const = 0;
    /// Whether the signature frame matches the four parts; compared in constant time.
    virtual bool verify(std::string_view signature, const SignedParts& parts) const = 0;
};

/// HMAC-SHA256 with the key's bytes, or the unsigned scheme for an empty key. Safe to use from
/// several threads at once.
std::unique_ptr<Authentication> make_authentication(std::string_view key);

}  // namespace zarvo::kernel
