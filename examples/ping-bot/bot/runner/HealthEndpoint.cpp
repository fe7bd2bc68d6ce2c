/*
 * Answers health probes and metrics scrapes over HTTP with libmicrohttpd. startHealthEndpoint
 * checks HEALTH_PORT and starts a daemon, whose thread calls answer for the requests. The health
 * is asked anew for each response, and /metrics joins it with the text of the sources that
 * addMetrics registered. Callers add sources on their own threads, so a mutex guards the list.
 */
#include "HealthEndpoint.h"

#include "ServiceManager.h"

#include <microhttpd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// A probe is small and quick: a few at once, each dropped if it idles.
constexpr unsigned probeLimit = 32;
constexpr unsigned probeSeconds = 2;
constexpr size_t probeMemory = 8 * 1024;

std::mutex sourcesLock;
std::vector<std::function<std::string()>>& sources()
{
    // Made at the first call, so a source can be added even while other globals are still being
    // initialised.
    static std::vector<std::function<std::string()>> added;
    return added;
}

std::string metrics(bool healthy)
{
    const std::string name = metricPrefix() + "_healthy";
    std::string text = "# HELP " + name + " 1 while the bot says it is healthy, as its probe does\n# TYPE " +
                       name + " gauge\n" + name + (healthy ? " 1\n" : " 0\n");
    // Held while the sources run, so a source must not call addMetrics, which takes the same lock.
    // Their texts are joined as they are: each has to end its last line itself.
    const std::lock_guard<std::mutex> hold(sourcesLock);
    for (const auto& source : sources()) {
        text += source();
    }
    return text;
}

MHD_Result answer(void* /*closure*/, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*upload*/, size_t* uploadSize, void** state)
{
    // The first call has the headers alone; a probe's body is not read.
    if (*state == nullptr) {
        // Its address is only a mark, never read: libmicrohttpd hands state back on the request's
        // next call, which then goes on to answer.
        static int seen;
        *state = &seen;
        return MHD_YES;
    }
    *uploadSize = 0;
    const bool healthy = reportsHealthy();
    const bool metricsAsked = std::strcmp(url, "/metrics") == 0;
    const std::string body = metricsAsked ? metrics(healthy) : healthy ? "ready\n" : "not ready\n";
    // Copied, because body is gone when this function returns and the response may be sent after
    // that.
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                            metricsAsked ? "text/plain; version=0.0.4" : "text/plain");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const bool get =
        std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 || std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
    // The method is judged first, so a POST to /metrics gets 405. An unhealthy bot still gives 200
    // on /metrics, or the scraper would drop the very gauge that says 0; on any other path it
    // gives 503.
    const unsigned status = !get                      ? MHD_HTTP_METHOD_NOT_ALLOWED
                            : metricsAsked || healthy ? MHD_HTTP_OK
                                                      : MHD_HTTP_SERVICE_UNAVAILABLE;
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Gives up this function's reference alone; a queued response keeps its own until it is sent.
    MHD_destroy_response(response);
    return queued;
}

} // namespace

std::string metricPrefix()
{
    // "ping-bot" becomes "ping_bot". A name that is empty or starts with a digit gets "bot_" in
    // front, since a metric's name cannot start with a digit: "2bot" becomes "bot_2bot".
    std::string name = BOT_PROGRAM_NAME;
    for (char& c : name) {
        const bool fits =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        c = fits ? c : '_';
    }
    return name.empty() || (name[0] >= '0' && name[0] <= '9') ? "bot_" + name : name;
}

void addMetrics(std::function<std::string()> lines)
{
    const std::lock_guard<std::mutex> hold(sourcesLock);
    sources().push_back(std::move(lines));
}

std::string startHealthEndpoint()
{
    const char* port = std::getenv("HEALTH_PORT");
    if (port == nullptr || *port == '\0') {
        return {};
    }
    const std::string digits(port);
    // At most five digits reach strtoul, so it cannot overflow, and a sign or a space is turned
    // away. What fails here becomes 0 and shares the range check's message, as does 70000.
    const bool number = digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long value = number ? std::strtoul(port, nullptr, 10) : 0;
    if (value == 0 || value > 65535) {
        return "HEALTH_PORT is '" + digits + "': give a TCP port, 1 to 65535";
    }
    const auto open = [value](unsigned flags) {
        // The options are C varargs: each value must have the very type the library reads,
        // unsigned for the connection limit and timeout, size_t for the memory.
        return MHD_start_daemon(flags, static_cast<uint16_t>(value), nullptr, nullptr, &answer, nullptr,
                                MHD_OPTION_CONNECTION_LIMIT, probeLimit, MHD_OPTION_CONNECTION_TIMEOUT,
                                probeSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, probeMemory,
                                MHD_OPTION_END);
    };
    // IPv6 and IPv4 alike, as a probe comes to the pod's address, whichever;
    // IPv4 alone where the kernel has no IPv6. It runs until the process
    // ends, on a thread of its own that polls.
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL;
    MHD_Daemon* daemon = open(flags | MHD_USE_DUAL_STACK);
    if (daemon == nullptr) {
        daemon = open(flags);
    }
    if (daemon == nullptr) {
        return "HEALTH_PORT " + digits + ": cannot listen: " + std::strerror(errno);
    }
    return {};
}
