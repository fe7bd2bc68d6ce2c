// The interactions endpoint with a handler of the test's own: a deferred
// answer is the HTTP response, and its follow-up goes over REST only once
// that response has gone, as Discord takes a follow-up only then.
#include "../../bot/http/InteractionsEndpoint.h"
#include "ed25519_signer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The REST side, as a record of when each follow-up was sent.
class RecordedRest : public Responder
{
public:
    void respond(const Interaction& /*to*/, const dpp::interaction_response& /*answer*/) override {}
    void followUp(const Interaction& /*to*/, const dpp::message& message) override
    {
        followedUp = message.content;
        at = Clock::now();
        done = true;
    }
    void editAnswer(const Interaction& /*to*/, const dpp::message& /*message*/) override {}

    std::string followedUp;
    Clock::time_point at;
    std::atomic<bool> done{false};
};

// A listening socket on a port the kernel picks, as systemd would pass one.
int listeningSocket(uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// One POST, signed; the whole answer as it came.
std::string post(uint16_t port, const ed25519::Signer& discord, const std::string& body)
{
    const std::string timestamp = std::to_string(std::time(nullptr));
    const std::string request = "POST /interactions HTTP/1.1\r\nHost: bot\r\nConnection: close\r\n"
                                "Content-Type: application/json\r\nX-Signature-Ed25519: " +
                                discord.sign(timestamp + body) + "\r\nX-Signature-Timestamp: " + timestamp +
                                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
            answer.append(buffer, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return answer;
}

TEST(InteractionsEndpoint, FollowsUpOnlyOnceTheDeferredAnswerHasGone)
{
    const ed25519::Signer discord;
    uint16_t port = 0;
    const int listening = listeningSocket(port);
    ASSERT_GE(listening, 0);
    const auto key = http::InteractionSignature::fromHex(discord.publicHex());
    ASSERT_TRUE(key.has_value());
    auto rest = std::make_shared<RecordedRest>();
    Clock::time_point askedAt;
    // The handler defers, follows up at once, and is still busy a while:
    // the follow-up must wait for the response, which waits for it.
    http::InteractionsEndpoint endpoint(
        http::EndpointSettings{*key, 0, listening},
        [&askedAt](dpp::json raw, std::shared_ptr<Responder> responder) {
            Interaction interaction(std::move(raw), std::move(responder));
            interaction.defer(true);
            askedAt = Clock::now();
            interaction.followUp(dpp::message("done"));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        },
        rest);
    ASSERT_EQ(endpoint.start(), "");
    const std::string answer = post(
        port, discord,
        R"({"id":"6000000000000000001","application_id":"1111111111111111111","type":2,"token":"t1","version":1,)"
        R"("channel_id":"3333333333333333333","data":{"id":"5000000000000000001","name":"slow","type":1}})");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0U) << answer;
    const dpp::json deferred = dpp::json::parse(answer.substr(answer.find("\r\n\r\n") + 4), nullptr, false);
    EXPECT_EQ(deferred.value("type", 0), 5) << answer;
    EXPECT_EQ(deferred["data"].value("flags", 0), 64) << answer; // for the user alone
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (!rest->done && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(rest->done) << "no follow-up over REST";
    EXPECT_EQ(rest->followedUp, "done");
    EXPECT_GE(rest->at - askedAt, std::chrono::milliseconds(200)) << "followed up before the answer had gone";
    EXPECT_EQ(endpoint.stop(std::chrono::seconds(1)), 0U);
}

} // namespace
