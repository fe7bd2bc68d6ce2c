// Run in the program's place under the service's own sandbox, it reports
// on standard output what the sandbox let it do:
//   sandbox_probe listen PORT     listens on 127.0.0.1:PORT until killed (outside the sandbox)
//   sandbox_probe connect PORT    "connect: OK", or where it failed and why, to 127.0.0.1:PORT
//   sandbox_probe refused         "setpriority: " and why: a call that any user may make and
//                                 the service's filter refuses (@resources)
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int report(const char* what, int error)
{
    std::printf("%s: %s\n", what, error == 0 ? "OK" : std::strerror(error));
    return 0;
}

sockaddr_in loopback(const char* port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::strtoul(port, nullptr, 10)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "listen" || mode == "connect") && argc == 3) {
        const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sock < 0) {
            return report("socket", errno);
        }
        sockaddr_in address = loopback(argv[2]);
        auto* generic =
            reinterpret_cast<sockaddr*>(&address); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        if (mode == "connect") {
            // A filter that drops packets gives no error of its own: waited
            // for no longer than a loopback peer needs to answer.
            (void)::fcntl(sock, F_SETFL, O_NONBLOCK);
            if (::connect(sock, generic, sizeof address) == 0) {
                return report("connect", 0);
            }
            if (errno != EINPROGRESS) {
                return report("connect", errno);
            }
            pollfd wait{sock, POLLOUT, 0};
            if (::poll(&wait, 1, 3000) != 1) {
                std::printf("connect: no answer in 3 s\n");
                return 0;
            }
            int error = 0;
            socklen_t size = sizeof error;
            (void)::getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &size);
            return report("connect", error);
        }
        const int on = 1;
        (void)::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(sock, generic, sizeof address) != 0 || ::listen(sock, 16) != 0) {
            report("listen", errno);
            return 1;
        }
        std::printf("listening\n");
        std::fflush(stdout);
        for (;;) {
            const int peer = ::accept(sock, nullptr, nullptr);
            if (peer >= 0) {
                ::close(peer);
            }
        }
    }
    if (mode == "refused" && argc == 2) {
        return report("setpriority", ::setpriority(PRIO_PROCESS, 0, 19) == 0 ? 0 : errno);
    }
    (void)std::fputs("usage: sandbox_probe listen PORT | connect PORT | refused\n", stderr);
    return 2;
}
