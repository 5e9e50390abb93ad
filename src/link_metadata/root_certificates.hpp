#pragma once
// The certificate authorities a page fetch trusts: the web PKI roots compiled into the program.
#include <openssl/x509.h>

#include <string_view>
#include <vector>

namespace zarvo::link_metadata {

// The compiled-in roots, one PEM text each (generated at build time).
const std::vector<std::string_view>& compiled_root_certificates();

// A new certificate store holding the compiled-in roots and the PEM certificates of
// `extra_pem` (empty in the application; tests add their own authority). Nothing on failure.
X509_STORE* new_root_store(std::string_view extra_pem);

}  // namespace zarvo::link_metadata
