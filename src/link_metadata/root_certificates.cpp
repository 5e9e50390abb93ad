/*
 * Builds OpenSSL trust stores from the compiled-in PEM roots plus any certificates a caller adds.
 * new_root_store takes the roots from a list parsed on first use, adds them to a fresh store and
 * parses the extra PEM on each call.
 */
#include "link_metadata/root_certificates.hpp"

#include <openssl/pem.h>

#include <memory>

namespace zarvo::link_metadata {
namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

std::vector<X509Ptr> read_pem_certificates(std::string_view pem) {
    std::vector<X509Ptr> certificates;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) return certificates;
    // One text may hold several certificates, so reading goes on until OpenSSL returns null.
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificates.emplace_back(certificate, &X509_free);
    }
    return certificates;
}

// Parsed once per process; the stores of later connections share these certificates.
const std::vector<X509Ptr>& parsed_roots() {
    static const std::vector<X509Ptr> roots = [] {
        std::vector<X509Ptr> all;
        for (std::string_view pem : compiled_root_certificates()) {
            for (auto& certificate : read_pem_certificates(pem)) all.push_back(std::move(certificate));
        }
        return all;
    }();
    return roots;
}

}  // namespace

X509_STORE* new_root_store(std::string_view extra_pem) {
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    if (!store) return nullptr;
    for (const auto& certificate : parsed_roots()) {
        // The store takes its own reference, so freeing it leaves the shared certificate alive.
        if (X509_STORE_add_cert(store.get(), certificate.get()) != 1) return nullptr;
    }
    for (const auto& certificate : read_pem_certificates(extra_pem)) {
        if (X509_STORE_add_cert(store.get(), certificate.get()) != 1) return nullptr;
    }
    // Ownership passes to the caller, who must free the store; on the failure returns above the
    // unique_ptr frees it.
    return store.release();
}

}  // namespace zarvo::link_metadata
