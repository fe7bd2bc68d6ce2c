// Preloaded into a client to weaken its certificate check in the two ways
// a library loaded ahead of libssl could: an SSL_connect that reports every
// handshake as verified, and an SSL_set_verify that turns verification
// off. The program's check must refuse a bad peer all the same.
#include <dlfcn.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

extern "C" int SSL_connect(SSL* ssl)
{
    using Connect = int (*)(SSL*);
    static const auto next = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "SSL_connect"));
    const int result = next(ssl);
    SSL_set_verify_result(ssl, X509_V_OK);
    return result;
}

extern "C" void SSL_set_verify(SSL* ssl, int /*mode*/, SSL_verify_cb callback)
{
    using SetVerify = void (*)(SSL*, int, SSL_verify_cb);
    static const auto next = reinterpret_cast<SetVerify>(::dlsym(RTLD_NEXT, "SSL_set_verify"));
    next(ssl, SSL_VERIFY_NONE, callback);
}
