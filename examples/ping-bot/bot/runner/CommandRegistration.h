#pragma once

#include "Session.h"
#include "Module.h"

#include <dpp/dpp.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace runner {

// Whether Discord's definition of a command says what the bot's does:
// every field the bot's sets, where Discord's leaving one out means its
// default (false, empty, none). Fields only Discord sets are not compared,
// nor those the bot leaves to Discord.
bool sameDefinition(const dpp::json& ours, const dpp::json& theirs);

// Registers the commands and makes sure Discord took them. Discord's list
// is read first, and only a command it lacks or defines otherwise is
// sent, one at a time: a start with nothing changed writes nothing, and
// the application's other commands (another program's, or one the bot
// no longer has) are left as they are. A 429 or a failure of Discord's
// own is tried again after the time it asks for; a refusal ends the bot,
// which would answer nothing.
class CommandRegistration
{
public:
    CommandRegistration(dpp::cluster& registering, Session& reported, const std::vector<Module>& registered)
        : cluster(registering), session(reported), modules(registered)
    {
        answering->to = this;
    }
    ~CommandRegistration();
    CommandRegistration(const CommandRegistration&) = delete;
    CommandRegistration& operator=(const CommandRegistration&) = delete;

    // Once READY has said whose commands they are.
    void start();
    // Once a second, from the cluster's timer: sends a try that is due. A
    // timer of its own could not be stopped from its own callback, which
    // DPP would free under it.
    void tick();
    // Discord holds every command as the bot defines it.
    [[nodiscard]] bool done() const { return finished; }

private:
    void send();
    void answered(const dpp::confirmation_callback_t& answer);
    [[nodiscard]] std::vector<dpp::slashcommand> notHeldBy(const std::string& list) const;
    [[nodiscard]] std::chrono::milliseconds retryAfter(const dpp::confirmation_callback_t& answer) const;

    // Where an answer goes. DPP's REST threads outlive the registration
    // until the cluster's destructor joins them, and one may bring the
    // answer to a request sent just before the stop: it then finds none.
    struct Answering {
        std::recursive_mutex lock; // DPP may answer within the call that sends
        CommandRegistration* to = nullptr;
    };
    std::shared_ptr<Answering> answering = std::make_shared<Answering>();

    dpp::cluster& cluster;
    Session& session;
    const std::vector<Module>& modules;
    std::vector<dpp::slashcommand> definitions;
    // Each answer comes on one of DPP's threads and sends the next request,
    // or hands it to the timer through retryLock: one request at a time.
    bool listed = false;
    std::vector<dpp::slashcommand> toSend;
    int sent = 0;
    std::atomic<int> tries{0}; // of the request under way
    std::atomic<bool> finished{false};
    std::mutex retryLock;
    bool retryDue = false;
    std::chrono::steady_clock::time_point retryAt;
};

} // namespace runner
