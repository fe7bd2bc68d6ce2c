#pragma once

#include "../runner/Interaction.h"
#include "EndpointSettings.h"

#include <dpp/dpp.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

struct MHD_Daemon;

namespace http {

// Answers the interactions that Discord posts to POST /interactions, in
// plain HTTP (TLS ends at the proxy in front). Each request's signature is
// checked over the bytes received before anything reads them, and one that
// fails, or whose timestamp is more than 5 minutes off, gets 401 and runs
// nothing. A PING gets PONG; every other interaction goes to answering,
// with a Responder whose first answer is the HTTP response and whose
// follow-ups and edits go over REST (rest). A client costs at most a bounded
// body, header and time, and none holds up another's request.
class InteractionsEndpoint
{
public:
    using Answer = std::function<void(dpp::json interaction, std::shared_ptr<Responder> responder)>;

    InteractionsEndpoint(const EndpointSettings& given, Answer answering, std::shared_ptr<Responder> rest);
    ~InteractionsEndpoint();
    InteractionsEndpoint(const InteractionsEndpoint&) = delete;
    InteractionsEndpoint& operator=(const InteractionsEndpoint&) = delete;

    // Listening; or the one line that says why it cannot.
    std::string start();
    // Takes no more requests, lets those under way finish within bound,
    // and closes. Returns how many were cut off.
    unsigned stop(std::chrono::milliseconds bound);

    // The requests of the process's endpoint so far, by outcome, in
    // Prometheus's text format: for /metrics.
    static std::string metrics();

    // The bound on a request's body, and on the time to send it.
    static constexpr size_t bodyLimit = 256 * 1024;
    static constexpr auto uploadLimit = std::chrono::seconds(10);

    struct Request; // one request's state, between MHD's calls

private:
    friend struct Callbacks;

    EndpointSettings settings;
    Answer answer;
    std::shared_ptr<Responder> followUps;
    MHD_Daemon* daemon = nullptr;
    std::atomic<unsigned> underWay{0};
};

} // namespace http
