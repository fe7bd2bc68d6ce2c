// Connects to a local TLS server with one of DPP's own clients, as the
// program's REST calls and gateway do, sending a made-up bot token:
//   tls_client https|wss HOST PORT
// Prints what the server answered and exits 0, or prints why the
// connection failed and exits 1. Mode "https-each" makes one request to
// each HOST PORT given in turn, within one process, as the bot's REST calls
// come one after another. Mode "pinned", with a CA file as a fourth
// argument, is a client of OpenSSL's own that trusts only that CA, as
// another library in the process would. Built with the program's certificate
// check (BOT_TLS_CHECKED), it first refuses as the bot does where that
// check would not run, and says why a peer was refused.
#include <dpp/dpp.h>

#if BOT_TLS_CHECKED
#include "include/TlsVerification.h"
#endif

#include <netdb.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

namespace {

const char* const probeToken = "Bot tls-probe-token";

// Answers the gateway's HELLO with an IDENTIFY that carries the token, and
// closes once the gateway has answered that too.
class GatewayProbe : public dpp::websocket_client
{
public:
    GatewayProbe(const std::string& server, const std::string& portNumber)
        : dpp::websocket_client(server, portNumber, "/?v=10&encoding=json", dpp::OP_TEXT)
    {}
    void start() { connect(); }
    bool handle_frame(const std::string& frame) override
    {
        std::cout << "frame: " << frame << "\n";
        if (!received) {
            received = true;
            write(R"({"op":2,"d":{"token":"tls-probe-token"}})");
            return true;
        }
        // DPP's client cannot be closed from inside its own read loop.
        std::cout.flush();
        std::_Exit(0);
    }
    void error(uint32_t code) override { std::cout << "websocket error " << code << "\n"; }

private:
    bool received = false;
};

// Verifies for itself, against CA_FILE alone, and sends one request.
int pinnedClient(const std::string& host, const std::string& port, const std::string& caFile)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
        std::cout << "failed: cannot resolve " << host << "\n";
        return 1;
    }
    const int socket = ::socket(found->ai_family, SOCK_STREAM, 0);
    const bool connected = socket >= 0 && ::connect(socket, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!connected) {
        std::cout << "failed: cannot connect\n";
        return 1;
    }
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                                    SSL_CTX_free);
    if (!context || SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1) {
        std::cout << "failed: cannot load " << caFile << "\n";
        ::close(socket);
        return 1;
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context.get()), SSL_free);
    SSL_set_fd(ssl.get(), socket);
    SSL_set_tlsext_host_name(ssl.get(), host.c_str());
    SSL_set1_host(ssl.get(), host.c_str());
    int read = 0;
    if (SSL_connect(ssl.get()) != 1) {
        std::cout << "failed: " << X509_verify_cert_error_string(SSL_get_verify_result(ssl.get())) << "\n";
    } else {
        const std::string request = "GET /api/v10/gateway/bot HTTP/1.1\r\nHost: " + host +
                                    "\r\nAuthorization: " + probeToken + "\r\nConnection: close\r\n\r\n";
        SSL_write(ssl.get(), request.data(), static_cast<int>(request.size()));
        char answer[64] = {};
        read = SSL_read(ssl.get(), answer, sizeof answer - 1);
        std::cout << "answered: " << std::string(answer, read > 0 ? static_cast<std::size_t>(read) : 0)
                  << "\n";
    }
    ::close(socket);
    return read > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const bool each = argc >= 4 && argc % 2 == 0 && std::string(argv[1]) == "https-each";
    if (argc != 4 && !(argc == 5 && std::string(argv[1]) == "pinned") && !each) {
        std::cerr << "usage: tls_client https|wss HOST PORT | pinned HOST PORT CA_FILE"
                     " | https-each HOST PORT [HOST PORT]...\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::string host = argv[2];
    const std::string port = argv[3];
#if BOT_TLS_CHECKED
    if (const std::string problem = tlsVerificationProblem(); !problem.empty()) {
        std::cout << "not started: " << problem << "\n";
        return 1;
    }
    // Said however the client ends, as DPP's clients report a refused
    // handshake differently.
    struct SayRefused {
        SayRefused() = default;
        SayRefused(const SayRefused&) = delete;
        SayRefused& operator=(const SayRefused&) = delete;
        ~SayRefused()
        {
            const std::string refused = takeRefusedPeer();
            if (!refused.empty()) {
                std::cout << "refused: " << refused << "\n";
            }
        }
    } const sayRefused;
#endif
    try {
        if (mode == "pinned") {
            return pinnedClient(host, port, argv[4]);
        }
        if (each) {
            int status = 0;
            for (int at = 2; at + 1 < argc; at += 2) {
                const dpp::https_client client(argv[at], static_cast<uint16_t>(std::stoi(argv[at + 1])),
                                               "/api/v10/gateway/bot", "GET", "",
                                               {{"Authorization", probeToken}});
                std::cout << argv[at] << ":" << argv[at + 1] << " status " << client.get_status() << "\n";
                status |= client.get_status() == 200 ? 0 : 1;
            }
            return status;
        }
        if (mode == "https") {
            const dpp::https_client client(host, static_cast<uint16_t>(std::stoi(port)),
                                           "/api/v10/gateway/bot", "GET", "",
                                           {{"Authorization", probeToken}});
            std::cout << "status " << client.get_status() << "\n";
            return client.get_status() == 200 ? 0 : 1;
        }
        GatewayProbe gateway(host, port);
        gateway.start();
        gateway.read_loop();
        std::cout << "the gateway closed before it answered\n";
        return 1;
    } catch (const std::exception& error) {
        std::cout << "failed: " << error.what() << "\n";
        return 1;
    }
}
