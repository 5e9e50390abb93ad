/*
 * Maps a domain to lower-case ASCII, using ICU only where its tables are needed. Plain ASCII names
 * take a short path that lowers the letters; names with other characters or an "xn--" label go
 * through the shared UTS #46 instance. Either way an empty result is a failure.
 */
#include <unicode/uidna.h>

#include "url/host.hpp"

namespace zarvo::url::detail {
namespace {

// Hyphen placement and DNS lengths are not checked by URLs (CheckHyphens and
// VerifyDnsLength are off), so ICU's reports of them are not failures here.
constexpr std::uint32_t ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Opened once, on first use, and kept for the life of the process; a failed opening is remembered
// as null. The nontransitional options keep characters such as "ß", so "faß.de" becomes
// "xn--fa-hia.de" and not "fass.de".
const UIDNA* uts46() {
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* idna = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
            &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

bool needs_uts46(std::string_view domain) {
    for (unsigned char c : domain) {
        if (c >= 0x80) return true;
    }
    for (std::size_t start = 0; start <= domain.size();) {
        const std::size_t dot = domain.find('.', start);
        const std::string_view label =
            domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An "xn--" label is ASCII already, but its Punycode has to be validated, so it cannot
        // take the short path. Setting bit 0x20 makes the test accept "XN--" too.
        if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
            label[3] == '-') {
            return true;
        }
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return false;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (!needs_uts46(domain)) {
        result.assign(domain);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        }
    } else {
        const UIDNA* idna = uts46();
        if (!idna) return std::nullopt;
        // A first guess meant to avoid a second call: 10 bytes of input get 104 of room. If that
        // is too small, ICU returns the length it needs and the loop tries once more.
        result.resize(domain.size() * 4 + 64);
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Reset for each attempt, because ICU functions do nothing when they are entered with
            // a failed status.
            UErrorCode status = U_ZERO_ERROR;
            UIDNAInfo info = UIDNA_INFO_INITIALIZER;
            const int32_t length =
                uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), result.data(),
                                       static_cast<int32_t>(result.size()), &info, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                result.resize(static_cast<std::size_t>(length) + 1);
                continue;
            }
            // Faults in the name itself are reported in info.errors while status still shows
            // success, so both need testing.
            if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0) return std::nullopt;
            result.resize(static_cast<std::size_t>(length));
            break;
        }
    }
    // Besides empty input, this catches names that map to nothing, such as a lone soft hyphen.
    if (result.empty()) return std::nullopt;
    return result;
}

}  // namespace zarvo::url::detail
