/*
 * Runs the bot's HTTP side: it answers the interactions that Discord posts, and registers the
 * commands over REST. The two long-running functions share one pattern: a loop that waits briefly
 * for a stop signal, looks for a failure in the Session, then takes a registration step. Identity
 * must learn from Discord who the bot is before the registration starts. DPP's callbacks and the
 * loop meet in the Session, under its lock. EndpointBeside wraps the same endpoint as an object,
 * for a process that runs other things as well.
 */
#include "InteractionsOnly.h"

#include "../http/InteractionsEndpoint.h"
#include "CommandRegistration.h"
#include "GatewayResponder.h"
#include "HealthEndpoint.h"
#include "Routing.h"
#include "ServiceManager.h"
#include "Session.h"
#include "Signals.h"
#include "../../include/TlsVerification.h"

#include <dpp/dpp.h>

#include <sysexits.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>

namespace runner {

namespace {

constexpr auto stopBound = std::chrono::milliseconds(4000); // within systemd's and Kubernetes' 5 s
// The warning in Identity::tick says "every 5 s" in words: change the two together.
constexpr auto identityPause = std::chrono::seconds(5);
// The error at the end of registerCommandsOnly says "2 minutes" in words: change the two together.
constexpr auto registerOnlyBound = std::chrono::minutes(2);

// A cluster that never connects to the gateway: its REST calls alone.
std::unique_ptr<dpp::cluster> restCluster(const std::string& token)
{
    auto cluster =
        std::make_unique<dpp::cluster>(token, 0, 0, 0, 1, true, dpp::cache_policy::cpol_none, 8, 1);
    // The callback keeps a reference to the token, not a copy, so the caller's string must outlive
    // the cluster.
    cluster->on_log([&token](const dpp::log_t& event) {
        if (event.severity < dpp::ll_warning) {
            return;
        }
        // DPP says "SSL_connect error" for a connection that failed under it.
        const std::string unreached = takeUnreachedPeer();
        // With no peer noted as unreached, DPP's own message is logged, with the token cut out of
        // it first.
        say(event.severity >= dpp::ll_error ? LOG_ERR : LOG_WARNING,
            unreached.empty() ? "dpp: " + withoutToken(event.message, token) : "cannot reach " + unreached);
    });
    return cluster;
}

// Whose the commands are: GET /users/@me, asked again until Discord
// answers, or refuses the token.
class Identity
{
public:
    Identity(dpp::cluster& client, Session& reported) : cluster(client), session(reported) {}

    // Called once a second: asks, when no question is out.
    void tick()
    {
        const auto now = std::chrono::steady_clock::now();
        {
            // The lock covers only the decision to ask. The request goes out after it is released,
            // because the callback takes the same lock.
            const std::lock_guard<std::mutex> hold(session.lock);
            if (known || asking || now < nextTry) {
                return;
            }
            // Set before the request leaves, so that the ticks that come while it is out return
            // early and do not ask a second time.
            asking = true;
        }
        // The callback holds this, so the Identity must live as long as a request may be out. Both
        // functions that make one end in _Exit, which destroys no locals.
        cluster.current_user_get([this](const dpp::confirmation_callback_t& answer) {
            const std::lock_guard<std::mutex> hold(session.lock);
            asking = false;
            // DPP reports a request that got no answer (status 0) as no
            // error: only Discord's 2xx says whose the commands are.
            const unsigned status = answer.http_info.status;
            if (!answer.is_error() && status >= 200 && status < 300) {
                // Filled in before known is set, within one hold of the lock: whoever sees known
                // as true finds cluster.me in place.
                cluster.me = std::get<dpp::user_identified>(answer.value);
                known = true;
                session.wake();
            } else if (status == 401) {
                // A refused token does not mend by waiting, so this ends the life and sets no next
                // try.
                session.fail("Discord refused the bot token (401): give the bot its current token", true);
            } else {
                // The pause counts from the answer, not from the question: a failure at second 10
                // is asked again by the first tick from second 15 on.
                nextTry = std::chrono::steady_clock::now() + identityPause;
                // The warning is said once for the whole life of the object, however many tries
                // fail after it.
                if (!said) {
                    said = true;
                    say(LOG_WARNING,
                        "cannot ask Discord whose the commands are: " +
                            (answer.http_info.status == 0 ? std::string("no answer")
                                                          : std::to_string(answer.http_info.status)) +
                            "; trying again every 5 s");
                }
            }
        });
    }

    // Read from the loop's thread while a DPP callback may be writing known, hence the lock.
    [[nodiscard]] bool isKnown()
    {
        const std::lock_guard<std::mutex> hold(session.lock);
        return known;
    }

private:
    dpp::cluster& cluster;
    Session& session;
    bool known = false;
    bool asking = false;
    bool said = false;
    // Starts at the clock's epoch, which has passed, so the first tick asks at once.
    std::chrono::steady_clock::time_point nextTry{};
};

// One step of the registration, each tick: once Discord has said whose
// the commands are, they are registered.
void registerStep(Identity& identity, CommandRegistration& registration, bool& registering)
{
    // The caller keeps registering between calls. Once it is true, Identity is asked nothing more
    // and start is not called again; each further step is a tick of the registration.
    if (registering) {
        registration.tick();
        return;
    }
    identity.tick();
    if (identity.isKnown()) {
        registering = true;
        registration.start();
    }
}

// The failure that ends the life, if any: its exit status.
int failedWith(Session& session)
{
    // A result of 0 means no failure, since a failure gives EX_CONFIG or 1. The failure is logged
    // and notified at every call that finds one, so callers leave their loop at the first non-zero
    // result.
    const std::lock_guard<std::mutex> hold(session.lock);
    if (session.failure.empty()) {
        return 0;
    }
    say(LOG_ERR, "stopping: " + session.failure);
    notifyStatus(std::string(session.permanent ? "failed for good: " : "failed: ") + session.failure);
    return session.permanent ? EX_CONFIG : 1;
}

// The function returned refers to modules, which must outlive the endpoint that holds it. Each
// request gets an Interaction of its own, which lives only until its handler returns.
http::InteractionsEndpoint::Answer answerWith(const std::vector<Module>& modules)
{
    return [&modules](dpp::json raw, std::shared_ptr<Responder> responder) {
        Interaction interaction(std::move(raw), std::move(responder));
        handle(modules, interaction);
    };
}

std::string whereOf(const http::EndpointSettings& settings)
{
    // A passed descriptor wins over the port: with listenFd 3 and port 8080, the socket is named.
    return settings.listenFd >= 0 ? "the socket systemd passed" : "port " + std::to_string(settings.port);
}

} // namespace

// The order of the members matters. The endpoint is built with a responder made from *cluster, so
// cluster must be initialised before it; destruction runs the other way, so the endpoint goes
// while the cluster still exists.
struct EndpointBeside::Parts {
    Parts(const std::string& token, const std::vector<Module>& modules, const http::EndpointSettings& given)
        : cluster(restCluster(token)), endpoint(given, answerWith(modules), gatewayResponder(*cluster)),
          settings(given)
    {}
    std::unique_ptr<dpp::cluster> cluster;
    http::InteractionsEndpoint endpoint;
    http::EndpointSettings settings;
};

EndpointBeside::EndpointBeside(const std::string& token, const std::vector<Module>& modules,
                               const http::EndpointSettings& settings)
    : parts(std::make_unique<Parts>(token, modules, settings))
{}

EndpointBeside::~EndpointBeside()
{
    // The endpoint is stopped before parts is destroyed, and requests under way get 1 s to finish,
    // against the 4 s of stopBound in serveInteractions.
    if (const unsigned cut = parts->endpoint.stop(std::chrono::seconds(1)); cut > 0) {
        say(LOG_WARNING, "stopped with " + std::to_string(cut) + " request(s) still unanswered");
    }
}

std::string EndpointBeside::start()
{
    std::string wrong = parts->endpoint.start();
    // Metrics are added only once the endpoint listens; otherwise the reason goes back to the
    // caller, who decides what to do.
    if (wrong.empty()) {
        addMetrics(&http::InteractionsEndpoint::metrics);
        say(LOG_NOTICE, "answering the interactions Discord posts, on " + whereOf(parts->settings));
    }
    return wrong;
}

bool needsGateway(const std::vector<Module>& modules)
{
    // Commands, components and modals do not count, since Discord can post those. An empty list of
    // modules gives false.
    return std::any_of(modules.begin(), modules.end(), [](const Module& module) {
        return module.events.message || module.events.memberJoined || module.events.reaction;
    });
}

int serveInteractions(const std::string& token, const std::vector<Module>& modules,
                      const http::EndpointSettings& settings, bool registers, const sigset_t& waitedFor)
{
    std::unique_ptr<dpp::cluster> cluster = restCluster(token);
    Session session;
    http::InteractionsEndpoint endpoint(settings, answerWith(modules), gatewayResponder(*cluster));
    // Started before notifyReady, so the service manager is not told of a readiness that a failed
    // start would belie.
    if (const std::string wrong = endpoint.start(); !wrong.empty()) {
        say(LOG_ERR, "cannot start the bot: " + wrong);
        notifyStatus("failed: " + wrong);
        return 1;
    }
    addMetrics(&http::InteractionsEndpoint::metrics);
    const std::string where = whereOf(settings);
    say(LOG_NOTICE, "answering the interactions Discord posts, on " + where);
    notifyReady("answering interactions on " + where);
    notifyWatchdog();

    Identity identity(*cluster, session);
    CommandRegistration registration(*cluster, session, modules);
    bool registering = false;
    int status = 0;
    for (;;) {
        // This wait of up to 1 s sets the pace of the whole loop. A stop signal leaves status at
        // 0, a clean exit.
        if (stopSignalled(waitedFor, std::chrono::steady_clock::now() + std::chrono::seconds(1))) {
            break;
        }
        if ((status = failedWith(session)) != 0) {
            break;
        }
        // The endpoint's threads poll on their own: a process that gets
        // here each second answers.
        notifyWatchdog();
        // Without registers, Discord is never asked who the bot is, and the loop only watches for
        // a stop or a failure.
        if (registers) {
            registerStep(identity, registration, registering);
        }
    }
    // Said before the requests are drained, so that health probes already fail while the endpoint
    // finishes them.
    notifyStopping();
    if (const unsigned cut = endpoint.stop(stopBound); cut > 0) {
        say(LOG_WARNING, "stopped with " + std::to_string(cut) + " request(s) still unanswered");
    }
    // DPP's REST threads are joined by the cluster's destructor, which
    // may wait on a request still out: none is due to Discord any more.
    std::cout.flush();
    // Ends the process without running destructors or flushing streams, which is why std::cout is
    // flushed just before.
    std::_Exit(status);
}

int registerCommandsOnly(const std::string& token, const std::vector<Module>& modules,
                         const sigset_t& waitedFor)
{
    std::unique_ptr<dpp::cluster> cluster = restCluster(token);
    Session session;
    Identity identity(*cluster, session);
    CommandRegistration registration(*cluster, session, modules);
    const auto end = std::chrono::steady_clock::now() + registerOnlyBound;
    bool registering = false;
    // Anything that leaves the loop without setting another status, a stop signal or the deadline,
    // counts as not registered.
    int status = 1;
    while (std::chrono::steady_clock::now() < end) {
        // The loop turns about five times a second, faster than the one in serveInteractions.
        // Identity still keeps its own 5 s between failed tries, whatever the pace of the ticks.
        if (stopSignalled(waitedFor, std::chrono::steady_clock::now() + std::chrono::milliseconds(200))) {
            break;
        }
        // Looked at before the failure and the next step, so a finished registration returns 0
        // without another turn.
        if (registration.done()) {
            status = 0;
            break;
        }
        if (const int failed = failedWith(session); failed != 0) {
            status = failed;
            break;
        }
        registerStep(identity, registration, registering);
    }
    // A stop signal also leaves status at 1; the clock tells the two apart, and a stop before the
    // deadline logs no error.
    if (status == 1 && std::chrono::steady_clock::now() >= end) {
        say(LOG_ERR, "cannot register the commands: Discord did not take them within 2 minutes");
    }
    std::cout.flush();
    std::_Exit(status);
}

} // namespace runner
