#include "TlsVerification.h"

#include "TlsSessions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace {

using Connect = int (*)(SSL*);

// libssl's own SSL_connect, looked up in libssl itself: whatever else the
// process loaded that defines one (a preloaded library, say) is not it.
Connect libsslConnect()
{
    static const Connect found = []() -> Connect {
        const std::string soname = "libssl.so." + std::to_string(OPENSSL_SHLIB_VERSION);
        void* libssl = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_NOLOAD);
        link_map* map = nullptr;
        if (libssl == nullptr || ::dlinfo(libssl, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
            return nullptr;
        }
        void* symbol = ::dlsym(libssl, "SSL_connect");
        Dl_info where{};
        if (symbol == nullptr || ::dladdr(symbol, &where) == 0 || where.dli_fname == nullptr ||
            std::strcmp(where.dli_fname, map->l_name) != 0) {
            return nullptr;
        }
        return reinterpret_cast<Connect>(symbol);
    }();
    return found;
}

std::mutex refusedLock;
std::string refused;
// Per thread: DPP reports a failed connection on the thread that made it,
// and the gateway's and the REST threads' failures must not be swapped.
thread_local std::string unreached;

// Why the connection under a handshake failed, which DPP reports only as
// "SSL_connect error": the socket's own error, as "HOST: WHY".
void unreachable(const char* host, const SSL* ssl)
{
    int error = 0;
    socklen_t size = sizeof error;
    const int fd = SSL_get_fd(ssl);
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error == 0) {
        error = errno;
    }
    if (error == 0 || error == EAGAIN || error == EINPROGRESS) {
        return;
    }
    unreached = std::string(host != nullptr ? host : "(no host name)") + ": " + std::strerror(error);
}

void refuse(const char* host, const std::string& why)
{
    const std::lock_guard<std::mutex> hold(refusedLock);
    refused = std::string(host != nullptr ? host : "(no host name)") + ": " + why;
}

// Where OpenSSL's default paths point, as SSL_CERT_FILE and SSL_CERT_DIR
// leave them.
std::string defaultPath(const char* variable, const char* otherwise)
{
    const char* set = std::getenv(variable);
    return set != nullptr ? set : otherwise;
}

// Whether a directory of the store holds a certificate under OpenSSL's
// hashed names (HHHHHHHH.N), the only ones it looks up.
bool holdsHashedCertificate(const std::string& directories)
{
    std::size_t from = 0;
    for (;;) {
        const std::size_t to = directories.find(':', from);
        const std::string directory = directories.substr(from, to - from);
        if (DIR* listing = ::opendir(directory.c_str())) {
            bool found = false;
            while (const dirent* entry = ::readdir(listing)) {
                const char* name = entry->d_name;
                std::size_t hex = 0;
                while (hex < 8 &&
                       ((name[hex] >= '0' && name[hex] <= '9') || (name[hex] >= 'a' && name[hex] <= 'f'))) {
                    ++hex;
                }
                if (hex == 8 && name[8] == '.' && name[9] >= '0' && name[9] <= '9') {
                    found = true;
                    break;
                }
            }
            ::closedir(listing);
            if (found) {
                return true;
            }
        }
        if (to == std::string::npos) {
            return false;
        }
        from = to + 1;
    }
}

struct TrustStore {
    X509_STORE* store = nullptr;
    std::string emptiness; // why nothing can verify, or "" when it holds certificates
};

// Loaded once, at the first connection, so that a program that connects
// nowhere never reads the store. X509_STORE is safe to share between
// connections on any thread.
const TrustStore& trustStore()
{
    static const TrustStore loaded = [] {
        TrustStore trust;
        trust.store = X509_STORE_new();
        if (trust.store != nullptr && X509_STORE_set_default_paths(trust.store) != 1) {
            X509_STORE_free(trust.store);
            trust.store = nullptr;
        }
        ERR_clear_error(); // a missing default file is no error of the connection's
        if (trust.store == nullptr) {
            return trust;
        }
        // The file is read now; the directory only at each lookup.
        const std::string file = defaultPath(X509_get_default_cert_file_env(), X509_get_default_cert_file());
        const std::string directory =
            defaultPath(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
        if (sk_X509_OBJECT_num(X509_STORE_get0_objects(trust.store)) == 0 &&
            !holdsHashedCertificate(directory)) {
            trust.emptiness =
                "the trust store holds no certificate (file " + file + ", directory " + directory +
                "): install ca-certificates, or name a store with SSL_CERT_FILE or SSL_CERT_DIR";
        }
        return trust;
    }();
    return loaded;
}

// Marks the connections whose check is the program's, so that a handshake
// resumed on a non-blocking socket is known as one of them.
int ownCheckIndex()
{
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Why a verification failed, with the store's emptiness where that is why.
std::string verdictText(long verdict)
{
    std::string text = X509_verify_cert_error_string(verdict);
    const std::string& emptiness = trustStore().emptiness;
    if (!emptiness.empty() && verdict != X509_V_ERR_HOSTNAME_MISMATCH &&
        verdict != X509_V_ERR_CERT_HAS_EXPIRED && verdict != X509_V_ERR_CERT_NOT_YET_VALID) {
        text += " (" + emptiness + ")";
    }
    return text;
}

int fail()
{
    ERR_raise(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED);
    return -1;
}

// Sets a connection that verifies nothing to verify against the system's
// store and the host it was opened for; false where that cannot be done.
bool checkAsOwn(SSL* ssl, const char* host)
{
    const TrustStore& trust = trustStore();
    const int index = ownCheckIndex();
    if (host == nullptr || trust.store == nullptr || index < 0 ||
        SSL_set1_verify_cert_store(ssl, trust.store) != 1 || SSL_set1_host(ssl, host) != 1 ||
        SSL_set_ex_data(ssl, index, ssl) != 1) {
        refuse(host, host == nullptr ? "no host name to check the certificate against"
                                     : "the trust store could not be set up");
        return false;
    }
    // The name only where Discord puts it, in subjectAltName: no fallback to
    // the subject's CN, and a wildcard only as a whole label.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    return true;
}

} // namespace

std::string tlsVerificationProblem()
{
    // libdpp's call binds to the first SSL_connect of the process's global
    // scope, which is what dlsym finds there.
    if (::dlsym(RTLD_DEFAULT, "SSL_connect") != reinterpret_cast<void*>(&SSL_connect)) {
        return "the program does not export its SSL_connect, so libdpp would check no certificate "
               "(a build with hidden symbols or a version script must keep SSL_connect global)";
    }
    if (libsslConnect() == nullptr) {
        return "libssl's own SSL_connect was not found";
    }
    return {};
}

std::string takeUnreachedPeer()
{
    std::string taken;
    taken.swap(unreached);
    return taken;
}

std::string takeRefusedPeer()
{
    const std::lock_guard<std::mutex> hold(refusedLock);
    std::string taken;
    taken.swap(refused);
    return taken;
}

// libdpp calls this for each connection it opens, once or, on a
// non-blocking socket, until the handshake is done; every step below may be
// repeated. Exported whatever the build's visibility: libdpp must bind it.
extern "C" __attribute__((visibility("default"), used)) int SSL_connect(SSL* ssl)
{
    const Connect connect = libsslConnect();
    const char* host = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (connect == nullptr) {
        refuse(host, "libssl's own SSL_connect was not found");
        return fail();
    }
    // A connection that verifies already was set up by a library that chose
    // its own store; DPP's verify nothing.
    const bool own = SSL_get_ex_data(ssl, ownCheckIndex()) != nullptr;
    if (!own && (SSL_get_verify_mode(ssl) & SSL_VERIFY_PEER) == 0) {
        if (!checkAsOwn(ssl, host)) {
            return fail();
        }
        resumeVerifiedSession(ssl, host, ownCheckIndex());
    }

    const int result = connect(ssl);
    const long verdict = SSL_get_verify_result(ssl);
    if (result <= 0) {
        if (verdict != X509_V_OK) {
            refuse(host, verdictText(verdict));
        } else if (SSL_get_error(ssl, result) == SSL_ERROR_SYSCALL) {
            unreachable(host, ssl);
        }
        return result;
    }
    // However the handshake was weakened on the way, it is good only with a
    // peer certificate that verified.
    if (SSL_get0_peer_certificate(ssl) == nullptr) {
        refuse(host, "the server sent no certificate");
        return fail();
    }
    if (verdict != X509_V_OK) {
        refuse(host, verdictText(verdict));
        return fail();
    }
    return result;
}
