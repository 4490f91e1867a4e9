// Asio first: it brings in winsock2.h, which must come before windows.h.
#include "upstream/tls.hpp"

#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

#include <openssl/x509.h>

namespace kova {

void charger_racines_systeme(boost::asio::ssl::context& contexte) {
    // OpenSSL knows no Windows store: copy the system's root and
    // intermediate certificates into the context's store.
    X509_STORE* magasin = SSL_CTX_get_cert_store(contexte.native_handle());
    for (const wchar_t* nom : {L"ROOT", L"CA"}) {
        HCERTSTORE systeme = CertOpenSystemStoreW(0, nom);
        if (!systeme) continue;
        PCCERT_CONTEXT cert = nullptr;
        while ((cert = CertEnumCertificatesInStore(systeme, cert)) != nullptr) {
            const unsigned char* octets = cert->pbCertEncoded;
            X509* x = d2i_X509(nullptr, &octets, long(cert->cbCertEncoded));
            if (x) {
                X509_STORE_add_cert(magasin, x);
                X509_free(x);
            }
        }
        CertCloseStore(systeme, 0);
    }
}

}  // namespace kova
