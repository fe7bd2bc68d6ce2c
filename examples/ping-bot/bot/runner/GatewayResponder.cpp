/*
 * Sends answers to interactions as Discord REST calls through a DPP cluster, and repeats a
 * callback that met a 429. respond copies the answer and hands it to send, whose completion
 * callback logs the reply, gives up, or queues one more send. That queue is one for the process,
 * with a single worker thread between startRetries and stopRetries. Follow-ups and edits bypass it
 * and go out once.
 */
#include "GatewayResponder.h"

#include "ServiceManager.h"
#include "Timing.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace runner {

namespace {

// Work due at a time; a stop drops what is still waiting.
class Retries
{
public:
    void start()
    {
        const std::lock_guard<std::mutex> hold(lock);
        // A second start while the worker lives changes nothing. After a stop has joined it, the
        // thread is no longer joinable, so a new one starts and the queue takes work again.
        if (!worker.joinable()) {
            stopping = false;
            worker = std::thread([this] { run(); });
        }
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            // Set under the lock, so that the worker cannot check the flag, miss the notification
            // and then wait for good. The join comes after the lock is let go, as the worker needs
            // it to leave its wait.
            stopping = true;
            due.clear();
        }
        changed.notify_all();
        if (worker.joinable()) {
            worker.join();
        }
    }

    void at(std::chrono::steady_clock::time_point when, std::function<void()> work)
    {
        {
            const std::lock_guard<std::mutex> hold(lock);
            if (stopping) {
                return;
            }
            due.emplace(when, std::move(work));
        }
        changed.notify_all();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> hold(lock);
        while (!stopping) {
            if (due.empty()) {
                changed.wait(hold);
                continue;
            }
            // A copy: the wait lets go of the lock, and a stop may free the entry.
            const auto next = due.begin()->first;
            // Only a timeout with the earliest entry due goes on to run it. A notification starts
            // the loop over, since at may have added something earlier or stop may have emptied
            // the queue.
            if (changed.wait_until(hold, next) == std::cv_status::no_timeout || due.empty() ||
                due.begin()->first > std::chrono::steady_clock::now()) {
                continue;
            }
            // Taken out before the lock is released: a stop that clears the queue then cannot
            // destroy the function as it runs, and the work may itself call at without a deadlock.
            std::function<void()> work = std::move(due.begin()->second);
            due.erase(due.begin());
            hold.unlock();
            work();
            hold.lock();
        }
    }

    std::mutex lock;
    std::condition_variable changed;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due;
    std::thread worker;
    bool stopping = false;
};

Retries& retries()
{
    static Retries instance;
    return instance;
}

constexpr auto answerWindow = std::chrono::seconds(3);

std::string what(const Interaction& to)
{
    // Commands (2) and autocompletes (4) are named by their path, such as "/config set"; other
    // types by their custom ID in quotes.
    return to.type() == 2 || to.type() == 4 ? "/" + to.name() : "'" + to.customId() + "'";
}

// Discord's retry_after of a 429, in its body.
std::chrono::milliseconds retryAfterOf(const dpp::confirmation_callback_t& answer)
{
    // A body that is not JSON, or holds no numeric retry_after, ends in the 500 ms below instead
    // of an exception inside DPP's callback.
    try {
        const auto body = dpp::json::parse(answer.http_info.body);
        if (body.contains("retry_after") && body["retry_after"].is_number()) {
            return fromRetryAfter(body["retry_after"].get<double>());
        }
    } catch (const std::exception&) {
        // no body of Discord's
    }
    return std::chrono::milliseconds(500);
}

// A modal is an interaction_response of its own kind: copied as itself.
std::shared_ptr<const dpp::interaction_response> copyOf(const dpp::interaction_response& answer)
{
    if (const auto* modal = dynamic_cast<const dpp::interaction_modal_response*>(&answer)) {
        return std::make_shared<dpp::interaction_modal_response>(*modal);
    }
    return std::make_shared<dpp::interaction_response>(answer);
}

class RestResponder : public Responder, public std::enable_shared_from_this<RestResponder>
{
public:
    explicit RestResponder(dpp::cluster& sending) : cluster(sending) {}

    void respond(const Interaction& to, const dpp::interaction_response& answer) override
    {
        // The id, token and answer are copied because the REST reply, and a retry after it, may
        // come when the caller's objects are gone.
        send(to.data().id, to.data().token, copyOf(answer), what(to), to.age(), true);
    }

    void followUp(const Interaction& to, const dpp::message& message) override
    {
        cluster.interaction_followup_create(to.data().token, message, dpp::utility::log_error());
    }

    void editAnswer(const Interaction& to, const dpp::message& message) override
    {
        cluster.interaction_response_edit(to.data().token, message, dpp::utility::log_error());
    }

private:
    void send(dpp::snowflake id, const std::string& token,
              const std::shared_ptr<const dpp::interaction_response>& answer, const std::string& named,
              std::chrono::milliseconds age, bool mayRetry)
    {
        // Only a warning: the answer is still sent.
        if (age > answerWindow) {
            say(LOG_WARNING, "answered " + named + " after " + std::to_string(age.count()) +
                                 " ms, later than Discord's 3 s: Discord refuses it");
        }
        const auto sent = std::chrono::steady_clock::now();
        // Both callbacks hold self, so the responder lives until the last has run. This needs an
        // object owned by a shared_ptr, as gatewayResponder makes it.
        auto self = shared_from_this();
        cluster.interaction_response_create(
            id, token, *answer, [self, id, token, answer, named, age, sent, mayRetry](const auto& reply) {
                if (reply.http_info.status != 429 || !mayRetry) {
                    // DPP's own word on a refusal, through the cluster's log.
                    dpp::utility::log_error()(reply);
                    return;
                }
                const auto wait = retryAfterOf(reply);
                // The age that the interaction will have at the retry. Sent at 400 ms, refused 150
                // ms later with a wait of 1000 ms, it would be 1550 ms old and is tried again;
                // with a wait of 2500 ms it would be 3050 ms old and is given up.
                const auto ageThen = age +
                                     std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - sent) +
                                     wait;
                if (ageThen >= answerWindow) {
                    say(LOG_WARNING, "Discord refused the answer to " + named +
                                         " with 429, and its retry_after falls past the 3 s");
                    return;
                }
                // Queued, not slept through, so that the thread which runs this callback stays
                // free. The false makes a second 429 final.
                retries().at(std::chrono::steady_clock::now() + wait,
                             [self, id, token, answer, named, ageThen] {
                                 self->send(id, token, answer, named, ageThen, false);
                             });
            });
    }

    // Only a reference: the cluster must outlive the responder and the retries that hold it, so
    // stopRetries comes before the cluster's end.
    dpp::cluster& cluster;
};

} // namespace

std::shared_ptr<Responder> gatewayResponder(dpp::cluster& cluster)
{
    return std::make_shared<RestResponder>(cluster);
}

void startRetries()
{
    retries().start();
}

// Waiting retries are dropped unsent; one already being run is waited for.
void stopRetries()
{
    retries().stop();
}

} // namespace runner
