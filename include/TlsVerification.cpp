#include "TlsVerification.h"

#include <dlfcn.h>
#include <mutex>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {

std::mutex refusedLock;
std::string refused;

// Loaded once, at the first connection, so that a program that connects
// nowhere never reads the store. X509_STORE is safe to share between
// connections on any thread.
X509_STORE* trustStore()
{
    static X509_STORE* const store = [] {
        X509_STORE* loaded = X509_STORE_new();
        if (loaded != nullptr && X509_STORE_set_default_paths(loaded) != 1) {
            X509_STORE_free(loaded);
            loaded = nullptr;
        }
        return loaded;
    }();
    return store;
}

void refuse(const char* host, const char* why)
{
    const std::lock_guard<std::mutex> hold(refusedLock);
    refused = std::string(host != nullptr ? host : "(no host name)") + ": " + why;
}

} // namespace

std::string lastRefusedPeer()
{
    const std::lock_guard<std::mutex> hold(refusedLock);
    return refused;
}

// libdpp calls this for each connection it opens, once or, on a
// non-blocking socket, until the handshake is done; every step below may be
// repeated.
extern "C" int SSL_connect(SSL* ssl)
{
    using Connect = int (*)(SSL*);
    static const auto opensslConnect = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "SSL_connect"));

    // The name DPP sends as SNI is the one it meant to reach.
    const char* host = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    X509_STORE* store = trustStore();
    if (opensslConnect == nullptr || host == nullptr || store == nullptr ||
        SSL_set1_verify_cert_store(ssl, store) != 1 || SSL_set1_host(ssl, host) != 1) {
        refuse(host, host == nullptr ? "no host name to check the certificate against"
                                     : "the trust store could not be set up");
        ERR_raise(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED);
        return -1;
    }
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);

    const int result = opensslConnect(ssl);
    const long verdict = SSL_get_verify_result(ssl);
    if (result <= 0 && verdict != X509_V_OK) {
        refuse(host, X509_verify_cert_error_string(verdict));
    }
    return result;
}
