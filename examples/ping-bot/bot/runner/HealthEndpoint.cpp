#include "HealthEndpoint.h"

#include "ServiceManager.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// A probe that does not send its request within this is dropped.
constexpr int requestSeconds = 2;
constexpr size_t requestLimit = 4096;

void answer(int connection)
{
    const timeval wait{requestSeconds, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    std::string request;
    char buffer[512];
    while (request.size() < requestLimit && request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        request.append(buffer, static_cast<size_t>(got));
    }
    const bool healthy = reportsHealthy();
    const std::string body = healthy ? "ready\n" : "not ready\n";
    const std::string reply =
        std::string(healthy ? "HTTP/1.1 200 OK" : "HTTP/1.1 503 Service Unavailable") +
        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + (request.rfind("HEAD ", 0) == 0 ? "" : body);
    static_cast<void>(::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL));
}

} // namespace

std::string startHealthEndpoint()
{
    const char* port = std::getenv("HEALTH_PORT");
    if (port == nullptr || *port == '\0') {
        return {};
    }
    const std::string digits(port);
    const bool number = digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long value = number ? std::strtoul(port, nullptr, 10) : 0;
    if (value == 0 || value > 65535) {
        return "HEALTH_PORT is '" + digits + "': give a TCP port, 1 to 65535";
    }
    // IPv6 and IPv4 alike, as a probe comes to the pod's address, whichever;
    // IPv4 alone where the kernel has no IPv6.
    int listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool v6 = listener >= 0;
    if (!v6) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    const auto failed = [&](const char* what) {
        const std::string why = std::strerror(errno);
        if (listener >= 0) {
            ::close(listener);
        }
        return "HEALTH_PORT " + digits + ": " + what + ": " + why;
    };
    if (listener < 0) {
        return failed("no socket");
    }
    const int off = 0;
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const auto portBytes = htons(static_cast<uint16_t>(value));
    int bound = -1;
    if (v6) {
        ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = portBytes;
        bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = portBytes;
        bound = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (bound != 0) {
        return failed("cannot listen");
    }
    if (::listen(listener, 8) != 0) {
        return failed("cannot listen");
    }
    // Detached: it ends with the process, and reads only what outlives main.
    std::thread([listener] {
        for (;;) {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                // Out of descriptors, say: the next probe may find some.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            answer(connection);
            ::close(connection);
        }
    }).detach();
    return {};
}
