// Connects to a local TLS server with one of DPP's own clients, as the
// program's REST calls and gateway do, sending a made-up bot token:
//   tls_client https|wss HOST PORT
// Prints what the server answered and exits 0, or prints why the
// connection failed and exits 1.
#include <dpp/dpp.h>

#include <cstdlib>
#include <iostream>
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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: tls_client https|wss HOST PORT\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::string host = argv[2];
    const std::string port = argv[3];
    try {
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
