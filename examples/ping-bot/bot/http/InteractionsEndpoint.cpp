/*
 * Receives interactions over HTTP on libmicrohttpd's threads and turns a handler's answer, which
 * may come from another thread, into the HTTP response. MHD calls access repeatedly for a request:
 * begin judges the headers, later calls gather the body, and finish checks the signature, hands
 * the parsed interaction to the handler and waits for its answer. The handler's responder and the
 * request share one PendingAnswer, whose lock decides whether an answer is in time. When MHD
 * reports the request completed, follow-ups and edits held back until then go out over REST. stop
 * relies on the count of requests that begin raises and completed lowers.
 */
#include "InteractionsEndpoint.h"

#include "../runner/HealthEndpoint.h"
#include "../runner/ServiceManager.h"

#include <microhttpd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

#include <cerrno>

namespace http {

namespace {

// An interaction's first answer, handed from whichever thread gives it to
// the request's, which waits for it until Discord's 3 s are up; and what
// waits for the response to have been sent: Discord takes a follow-up only
// once it has the first answer.
struct PendingAnswer {
    // Guards every other field here but the condition variable, which waits on it: handler threads
    // and MHD's thread both touch them.
    std::mutex lock;
    std::condition_variable given;
    std::optional<std::string> body;
    // Set once the request's thread has stopped waiting: a body given later would reach nobody, so
    // respond reports it as late instead.
    bool closed = false;
    bool sent = false;
    std::vector<std::function<void()>> afterSent;

    // Runs the work now if the response has gone, else once it has.
    void once(std::function<void()> work)
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (!sent) {
                afterSent.push_back(std::move(work));
                return;
            }
        }
        // Run outside the lock, so that the work may itself call once without a deadlock, and a
        // slow REST call holds up nobody who needs the lock.
        work();
    }

    void responseSent()
    {
        std::vector<std::function<void()>> due;
        {
            const std::lock_guard<std::mutex> hold(lock);
            sent = true;
            // Setting sent and taking the queue under one lock leaves no gap: work is either in
            // this batch, run in the order it was queued, or sees sent and runs at once in its
            // caller's thread.
            due.swap(afterSent);
        }
        for (const auto& work : due) {
            work();
        }
    }
};

} // namespace

// Made by begin once the headers pass, kept by MHD as the request's state pointer, and deleted in
// completed.
struct InteractionsEndpoint::Request {
    std::string body;
    // Starts when the headers have been judged, and both limits count from it: the upload's 10 s
    // and the answer's 3 s. An upload that takes 2 s leaves the handler about 1 s.
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    bool answered = false;                  // a response is queued already
    std::shared_ptr<PendingAnswer> pending; // an interaction's, for the handlers
};

namespace {

constexpr auto answerWindow = std::chrono::seconds(3);
constexpr unsigned connectionLimit = 1000;
// Drops a connection on which nothing moves. One that keeps trickling bytes never goes idle, so
// access holds it to uploadLimit as well.
constexpr unsigned idleSeconds = 10;
constexpr size_t connectionMemory = 32 * 1024; // request line and headers: past it, 431

// Shares ownership of the pending answer, so a handler may keep the responder and call it after
// the request has been deleted.
class HttpResponder : public Responder
{
public:
    HttpResponder(std::shared_ptr<PendingAnswer> answer, std::shared_ptr<Responder> rest)
        : pending(std::move(answer)), followUps(std::move(rest))
    {}

    // Hands the first answer to the request's thread, which waits in finish. A second call before
    // that thread closes the wait replaces the body; one after it is only logged.
    void respond(const Interaction& to, const dpp::interaction_response& answer) override
    {
        // Serialized before the lock is taken, to keep the time under it short.
        std::string body = answer.to_json().dump();
        bool late = false;
        {
            const std::lock_guard<std::mutex> hold(pending->lock);
            late = pending->closed;
            if (!late) {
                pending->body = std::move(body);
            }
        }
        if (late) {
            say(LOG_WARNING, "answered " + labelOf(to.raw()) + " after " + std::to_string(to.age().count()) +
                                 " ms, later than Discord's 3 s: Discord refuses it");
            return;
        }
        pending->given.notify_all();
    }

    // Over REST, once the first answer has gone: a handler may defer and
    // follow up before it returns, when the response is still to be sent.
    void followUp(const Interaction& to, const dpp::message& message) override
    {
        // The work may run after this call has returned and the responder has gone, so it captures
        // the REST responder, not this, and its own copies of the interaction and the message.
        pending->once([rest = followUps, copy = std::make_shared<Interaction>(to), message] {
            rest->followUp(*copy, message);
        });
    }

    void editAnswer(const Interaction& to, const dpp::message& message) override
    {
        pending->once([rest = followUps, copy = std::make_shared<Interaction>(to), message] {
            rest->editAnswer(*copy, message);
        });
    }

    // What the journal calls an interaction: /command, or 'custom_id'.
    static std::string labelOf(const dpp::json& interaction)
    {
        const auto data = interaction.find("data");
        if (data == interaction.end() || !data->is_object()) {
            return "an interaction";
        }
        if (const auto name = data->find("name"); name != data->end() && name->is_string()) {
            return "/" + name->get<std::string>();
        }
        if (const auto id = data->find("custom_id"); id != data->end() && id->is_string()) {
            return "'" + id->get<std::string>() + "'";
        }
        return "an interaction";
    }

private:
    std::shared_ptr<PendingAnswer> pending;
    std::shared_ptr<Responder> followUps;
};

// Queues a JSON response. The body is copied, since callers pass temporaries and locals that end
// before MHD sends it. MHD_NO, when no response can be made, has MHD close the connection.
MHD_Result reply(MHD_Connection* connection, unsigned status, const std::string& body)
{
    MHD_Response* response =
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "POST");
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    // Gives up only this function's reference: a queued response holds its own until it is sent.
    MHD_destroy_response(response);
    return queued;
}

// An absent header reads as an empty one, so callers need no null check.
std::string header(MHD_Connection* connection, const char* name)
{
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    return value != nullptr ? value : "";
}

// One body for missing headers, a wrong signature and a stale timestamp: the caller isn't told
// which it was.
const std::string refusedSignature = R"({"message":"invalid request signature"})";

// Each outcome so far, of the one endpoint a process has.
struct Tally {
    std::atomic<unsigned long> answered{0}, pinged{0}, refused{0}, unanswered{0}, malformed{0};
};

Tally& tally()
{
    // Outside the endpoint object, so that metrics, which is static, works even where no endpoint
    // was made.
    static Tally counts;
    return counts;
}

} // namespace

// MHD's calls, with the endpoint as their closure.
struct Callbacks {
    // MHD's order of calls: first with no state, after the headers; then once for each piece of
    // body, with its size; last with size 0, when the body is complete.
    static MHD_Result access(void* closure, MHD_Connection* connection, const char* url, const char* method,
                             const char* /*version*/, const char* upload, size_t* uploadSize, void** state)
    {
        auto& endpoint = *static_cast<InteractionsEndpoint*>(closure);
        auto* request = static_cast<InteractionsEndpoint::Request*>(*state);
        if (request == nullptr) {
            return begin(endpoint, connection, url, method, state);
        }
        if (*uploadSize != 0) {
            // Zero tells MHD that the whole piece was consumed; otherwise it would offer the rest
            // again.
            const size_t size = std::exchange(*uploadSize, 0);
            if (request->answered) {
                return MHD_YES; // refused already: the rest is dropped
            }
            // A client that sends a byte a second holds no more than this.
            if (std::chrono::steady_clock::now() - request->began > InteractionsEndpoint::uploadLimit) {
                return MHD_NO;
            }
            if (request->body.size() + size > InteractionsEndpoint::bodyLimit) {
                request->answered = true;
                return reply(connection, MHD_HTTP_CONTENT_TOO_LARGE,
                             R"({"message":"request entity too large"})");
            }
            request->body.append(upload, size);
            return MHD_YES;
        }
        if (request->answered) {
            return MHD_YES;
        }
        // Set before finish, so that a further call for this request cannot run the handler or
        // queue a response twice.
        request->answered = true;
        return finish(endpoint, connection, *request);
    }

    // Called for whatever reason the request ended, so held follow-ups also run when the
    // connection broke. A request that begin refused has no state and was never counted, so it is
    // passed over.
    static void completed(void* closure, MHD_Connection* /*connection*/, void** state,
                          MHD_RequestTerminationCode /*why*/)
    {
        auto* request = static_cast<InteractionsEndpoint::Request*>(*state);
        if (request != nullptr && request->pending) {
            request->pending->responseSent();
        }
        if (request != nullptr) {
            delete request;
            *state = nullptr;
            // Last, after the held follow-ups have run: stop takes a count of 0 to mean that
            // nothing here still uses the endpoint.
            static_cast<InteractionsEndpoint*>(closure)->underWay.fetch_sub(1);
        }
    }

    // What the headers alone decide, before any of the body is read.
    static MHD_Result begin(InteractionsEndpoint& endpoint, MHD_Connection* connection, const char* url,
                            const char* method, void** state)
    {
        if (std::strcmp(url, "/interactions") != 0) {
            return reply(connection, MHD_HTTP_NOT_FOUND, R"({"message":"404: Not Found"})");
        }
        if (std::strcmp(method, MHD_HTTP_METHOD_POST) != 0) {
            return reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, R"({"message":"405: Method Not Allowed"})");
        }
        if (header(connection, "X-Signature-Ed25519").empty() ||
            header(connection, "X-Signature-Timestamp").empty()) {
            tally().refused.fetch_add(1);
            return reply(connection, MHD_HTTP_UNAUTHORIZED, refusedSignature);
        }
        const std::string length = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
        // The length is tested first, as nine digits cannot overflow strtoul. 262144 passes and
        // 262145 is refused. Without the header, as in a chunked upload, the body is measured as
        // it arrives.
        if (length.size() > 9 || (!length.empty() && std::strtoul(length.c_str(), nullptr, 10) >
                                                         InteractionsEndpoint::bodyLimit)) {
            return reply(connection, MHD_HTTP_CONTENT_TOO_LARGE, R"({"message":"request entity too large"})");
        }
        *state = new InteractionsEndpoint::Request;
        // Paired with the decrement in completed, which happens only where the state was set just
        // above.
        endpoint.underWay.fetch_add(1);
        return MHD_YES;
    }

    static MHD_Result finish(InteractionsEndpoint& endpoint, MHD_Connection* connection,
                             InteractionsEndpoint::Request& request)
    {
        const std::string timestamp = header(connection, "X-Signature-Timestamp");
        // The signature covers the timestamp and the body as received, so both are passed
        // unparsed. The timestamp's age is judged only once the signature holds; it keeps an old
        // signed request from being replayed later.
        if (!endpoint.settings.key.signs(header(connection, "X-Signature-Ed25519"), timestamp,
                                         request.body) ||
            !freshTimestamp(timestamp, std::chrono::system_clock::now())) {
            tally().refused.fetch_add(1);
            return reply(connection, MHD_HTTP_UNAUTHORIZED, refusedSignature);
        }
        // Parsing with exceptions off gives a discarded value for bad JSON, where a throw would
        // have to pass through MHD's C code.
        dpp::json interaction = dpp::json::parse(request.body, nullptr, false);
        const auto type = interaction.is_object() ? interaction.find("type") : interaction.end();
        if (interaction.is_discarded() || !interaction.is_object() || type == interaction.end() ||
            !type->is_number_unsigned()) {
            tally().malformed.fetch_add(1);
            return reply(connection, MHD_HTTP_BAD_REQUEST, R"({"message":"not an interaction"})");
        }
        // Discord's PING: answered here, without the handler.
        if (type->get<unsigned>() == 1) {
            tally().pinged.fetch_add(1);
            return reply(connection, MHD_HTTP_OK, R"({"type":1})");
        }
        // Taken now, because the interaction is moved into the handler below and the warnings
        // still need its name.
        const std::string label = HttpResponder::labelOf(interaction);
        auto pending = std::make_shared<PendingAnswer>();
        // Set before the handler runs, so that completed finds it and releases the follow-ups the
        // handler queues.
        request.pending = pending;
        try {
            endpoint.answer(std::move(interaction),
                            std::make_shared<HttpResponder>(pending, endpoint.followUps));
        } catch (const std::exception& error) {
            // An exception doesn't end the request: an answer given before the throw is still
            // sent, and one from another thread is still awaited.
            say(LOG_WARNING, "cannot take " + label + " posted by Discord: " + error.what());
        }
        std::unique_lock<std::mutex> hold(pending->lock);
        // The body is looked for before waiting, so a handler that answered before it returned
        // costs no wait. The predicate also sees through spurious wakeups.
        pending->given.wait_until(hold, request.began + answerWindow,
                                  [&pending] { return pending->body.has_value(); });
        // Under the same lock as the check of the body, so each answer is either sent or reported
        // late by respond, never lost between the two.
        pending->closed = true;
        if (!pending->body) {
            hold.unlock();
            tally().unanswered.fetch_add(1);
            say(LOG_WARNING, "no answer to " + label + " within Discord's 3 s");
            return reply(connection, MHD_HTTP_SERVICE_UNAVAILABLE, R"({"message":"no answer in time"})");
        }
        const std::string body = std::move(*pending->body);
        hold.unlock();
        tally().answered.fetch_add(1);
        return reply(connection, MHD_HTTP_OK, body);
    }
};

// Gives one line for each outcome, zeros included, such as
// prefix_interactions_total{outcome="ping"} 3. Requests refused for their path, method or size are
// in none of them. The counters are read one after another, so a scrape under load may mix
// moments.
std::string InteractionsEndpoint::metrics()
{
    const std::string name = metricPrefix() + "_interactions_total";
    std::string text = "# HELP " + name + " Requests to the interactions endpoint, by outcome\n# TYPE " +
                       name + " counter\n";
    const Tally& counts = tally();
    const std::pair<const char*, unsigned long> outcomes[] = {{"answered", counts.answered},
                                                              {"ping", counts.pinged},
                                                              {"refused_signature", counts.refused},
                                                              {"unanswered", counts.unanswered},
                                                              {"malformed", counts.malformed}};
    for (const auto& [outcome, count] : outcomes) {
        text += name + "{outcome=\"" + outcome + "\"} " + std::to_string(count) + "\n";
    }
    return text;
}

InteractionsEndpoint::InteractionsEndpoint(const EndpointSettings& given, Answer answering,
                                           std::shared_ptr<Responder> rest)
    : settings(given), answer(std::move(answering)), followUps(std::move(rest))
{}

InteractionsEndpoint::~InteractionsEndpoint()
{
    // Without stop's grace period. MHD joins its threads here, so no callback can use the endpoint
    // once it is gone.
    if (daemon != nullptr) {
        MHD_stop_daemon(daemon);
    }
}

std::string InteractionsEndpoint::start()
{
    // Threads that each poll many connections: a slow client holds a
    // connection, never a thread.
    const unsigned threads = std::max(4U, std::thread::hardware_concurrency());
    const auto open = [&](unsigned flags) {
        const bool passed = settings.listenFd >= 0;
        // The options are C varargs, so each value must have the very type MHD reads:
        // connectionMemory is a size_t, the other limits unsigned. With a passed socket the port
        // is unused, and the last option carries the descriptor in place of address reuse.
        return MHD_start_daemon(flags, passed ? 0 : settings.port, nullptr, nullptr, &Callbacks::access, this,
                                MHD_OPTION_THREAD_POOL_SIZE, threads, MHD_OPTION_CONNECTION_LIMIT,
                                connectionLimit, MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
                                MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionMemory,
                                MHD_OPTION_NOTIFY_COMPLETED, &Callbacks::completed, this,
                                passed ? MHD_OPTION_LISTEN_SOCKET : MHD_OPTION_LISTENING_ADDRESS_REUSE,
                                passed ? settings.listenFd : 1, MHD_OPTION_END);
    };
    // MHD_USE_ITC lets MHD wake its polling threads; MHD_quiesce_daemon, which stop calls, needs
    // it in this mode.
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC;
    // A passed socket already has its address family, so dual stack is asked for only where MHD
    // opens the port.
    daemon = settings.listenFd >= 0 ? open(flags) : open(flags | MHD_USE_DUAL_STACK);
    if (daemon == nullptr && settings.listenFd < 0) {
        daemon = open(flags); // a host without IPv6
    }
    if (daemon == nullptr) {
        return settings.listenFd >= 0 ? "cannot answer interactions on the socket systemd passed"
                                      : "cannot answer interactions on port " +
                                            std::to_string(settings.port) + ": " + std::strerror(errno);
    }
    return {};
}

unsigned InteractionsEndpoint::stop(std::chrono::milliseconds bound)
{
    if (daemon == nullptr) {
        return 0;
    }
    // No new connection is taken; a socket systemd passed stays open in
    // systemd, and what comes meanwhile waits for the next start.
    const MHD_socket listening = MHD_quiesce_daemon(daemon);
    const auto end = std::chrono::steady_clock::now() + bound;
    while (underWay.load() > 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Read before the daemon stops, as stopping it ends the remaining requests through completed,
    // which lowers the count.
    const unsigned cut = underWay.load();
    // Cleared, so that a second stop returns 0 and the destructor does not stop the daemon again.
    MHD_stop_daemon(std::exchange(daemon, nullptr));
    if (listening != MHD_INVALID_SOCKET) {
        ::close(listening);
    }
    return cut;
}

} // namespace http
