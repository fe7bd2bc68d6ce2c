#include "TlsSessions.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <string>

namespace {

// The newest session of each peer, offered to every connection to it until
// a newer comes. Reusing a TLS 1.3 ticket lets an observer link the
// connections that use it: here they are one bot's to Discord, which its
// token links anyway, and a burst on DPP's threads would outrun tickets
// used once.
std::mutex keptLock;
std::map<std::string, SSL_SESSION*> kept;

// The index that marks a connection as one whose peer the program
// verifies, set before the handshake; -1 until the first.
std::atomic<int> verifiedIndex{-1};

// "HOST:PORT" of the connection, or "" where either is unknown.
std::string peerOf(SSL* ssl, const char* host)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    const int fd = SSL_get_fd(ssl);
    if (host == nullptr || fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return {};
    }
    unsigned port = 0;
    if (address.ss_family == AF_INET) {
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    } else if (address.ss_family == AF_INET6) {
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    } else {
        return {};
    }
    return std::string(host) + ":" + std::to_string(port);
}

bool expired(const SSL_SESSION* session)
{
    return SSL_SESSION_get_time(session) + SSL_SESSION_get_timeout(session) <= std::time(nullptr);
}

// OpenSSL's call for each session a connection gets: in TLS 1.3 after the
// handshake, as the server's tickets are read. A copy is kept, never the
// connection's own: OpenSSL marks that one unresumable when the connection
// ends without a close_notify, as DPP's do.
int keepSession(SSL* ssl, SSL_SESSION* session)
{
    if (verifiedIndex < 0 || SSL_get_ex_data(ssl, verifiedIndex.load()) == nullptr ||
        SSL_get_verify_result(ssl) != X509_V_OK || SSL_get0_peer_certificate(ssl) == nullptr ||
        SSL_SESSION_is_resumable(session) != 1) {
        return 0;
    }
    const std::string peer = peerOf(ssl, SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name));
    SSL_SESSION* copy = peer.empty() ? nullptr : SSL_SESSION_dup(session);
    if (copy == nullptr) {
        return 0;
    }
    const std::lock_guard<std::mutex> hold(keptLock);
    SSL_SESSION*& newest = kept[peer];
    if (newest != nullptr) {
        SSL_SESSION_free(newest);
    }
    newest = copy;
    return 0;
}

// A copy of the session kept for peer while it is good, or nullptr; the
// caller frees it. The connection that is given it may mark it unresumable.
SSL_SESSION* keptSession(const std::string& peer)
{
    const std::lock_guard<std::mutex> hold(keptLock);
    const auto found = kept.find(peer);
    if (found == kept.end()) {
        return nullptr;
    }
    if (expired(found->second)) {
        SSL_SESSION_free(found->second);
        kept.erase(found);
        return nullptr;
    }
    return SSL_SESSION_dup(found->second);
}

} // namespace

void resumeVerifiedSession(SSL* ssl, const char* host, int index)
{
    verifiedIndex.store(index);
    SSL_CTX* context = SSL_get_SSL_CTX(ssl);
    const std::string peer = peerOf(ssl, host);
    if (context == nullptr || peer.empty()) {
        return;
    }
    {
        // DPP may share one context between its threads: set once.
        const std::lock_guard<std::mutex> hold(keptLock);
        if (SSL_CTX_sess_get_new_cb(context) != &keepSession) {
            SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
            SSL_CTX_sess_set_new_cb(context, &keepSession);
        }
    }
    if (SSL_SESSION* session = keptSession(peer)) {
        // A session OpenSSL will not take (another version, say) is a full
        // handshake, no failure.
        static_cast<void>(SSL_set_session(ssl, session));
        SSL_SESSION_free(session);
    }
}
