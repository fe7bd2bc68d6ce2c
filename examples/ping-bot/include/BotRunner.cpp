#include "BotRunner.h"

#include "TlsVerification.h"

#include <dpp/dpp.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <mutex>
#include <thread>

namespace {

// Discord answers IDENTIFY within seconds. A cluster whose first gateway
// connection failed goes on without one and never retries, so a start
// with no READY by then has failed.
constexpr auto readyTimeout = std::chrono::seconds(15);
// How often main looks at what the cluster's threads reported while it
// waits for a signal; a signal itself ends the wait at once.
constexpr long pollNanoseconds = 200'000'000;

// One line on standard error, written whole, from whichever thread.
void say(const std::string& line)
{
    static std::mutex lock;
    const std::string text = BOT_PROGRAM_NAME ": " + line + "\n";
    const std::lock_guard<std::mutex> hold(lock);
    // Nowhere left to report a failed report.
    static_cast<void>(std::fwrite(text.data(), 1, text.size(), stderr));
}

std::string withoutToken(std::string text, const std::string& token)
{
    for (auto at = text.find(token); !token.empty() && at != std::string::npos; at = text.find(token, at)) {
        text.replace(at, token.size(), "<token>");
    }
    return text;
}

// What the cluster's threads report to main.
struct Start {
    std::mutex lock;
    bool ready = false;
    bool stopping = false;   // DPP's warnings of its own shutdown are no news
    bool returned = false;   // cluster::start has returned or thrown
    std::string failure;     // what it threw
    std::string lastWarning; // DPP's, held back until READY
};

// Waits up to one poll for SIGTERM or SIGINT, which the caller has blocked.
bool stopSignalled(const sigset_t& stopSignals)
{
    const timespec poll{0, pollNanoseconds};
    return ::sigtimedwait(&stopSignals, nullptr, &poll) > 0;
}

} // namespace

int runBot(const std::string& token, const std::vector<SlashCommand>& commands)
{
    // The tests, the checks and the unit take a program that starts the bot
    // from its declaration: one that is not declared so is tested, checked
    // and deployed as a program that runs its self-test and exits.
#if !(defined(BOT_STARTS_BOT) && BOT_STARTS_BOT)
    say("cannot start the bot: main starts it, but CMakeLists.txt does not say so: "
        "add STARTS_BOT to bot_add_program(...)");
    return 1;
#endif
    if (token.empty()) {
        say("no bot token: DISCORD_TOKEN_FILE must name a file that holds it");
        return 1;
    }
    // Before any connection: a token must go only to a peer whose
    // certificate was checked.
    if (const std::string problem = tlsVerificationProblem(); !problem.empty()) {
        say("cannot start the bot: " + problem);
        return 1;
    }

    // The stop signals are taken by main alone, with sigtimedwait: blocked
    // before the cluster starts its threads, which inherit the mask. A
    // write to a connection that Discord has dropped must fail, not kill.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN)); // cannot fail for SIGPIPE

    Start start;
    dpp::cluster cluster(token);

    // Held back while starting, so that a failed start says why in one line.
    cluster.on_log([&start, &token](const dpp::log_t& event) {
        if (event.severity < dpp::ll_warning) {
            return;
        }
        const std::string line = "dpp: " + withoutToken(event.message, token);
        const std::lock_guard<std::mutex> hold(start.lock);
        if (start.stopping && event.severity < dpp::ll_error) {
            return;
        }
        if (start.ready) {
            say(line);
        } else {
            start.lastWarning = line;
        }
    });
    cluster.on_slashcommand([&commands](const dpp::slashcommand_t& event) {
        for (const SlashCommand& command : commands) {
            if (command.name == event.command.get_command_name()) {
                command.handle(event);
                return;
            }
        }
    });
    cluster.on_ready([&](const dpp::ready_t& /*event*/) {
        if (dpp::run_once<struct RegisterCommands>()) {
            std::vector<dpp::slashcommand> definitions;
            definitions.reserve(commands.size());
            for (const SlashCommand& command : commands) {
                definitions.emplace_back(command.name, command.description, cluster.me.id);
            }
            cluster.global_bulk_command_create(definitions);
        }
        const std::lock_guard<std::mutex> hold(start.lock);
        start.ready = true;
        if (!start.lastWarning.empty()) {
            say(start.lastWarning);
        }
    });

    // cluster::start pauses some seconds after starting the shards, and
    // nothing interrupts it: it runs on a thread of its own, so that a
    // signal is answered at once.
    std::thread starter([&] {
        std::string failure;
        try {
            cluster.start(dpp::st_return);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        const std::lock_guard<std::mutex> hold(start.lock);
        start.returned = true;
        start.failure = withoutToken(failure, token);
    });

    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + readyTimeout;
    while (!stopSignalled(stopSignals)) {
        const std::lock_guard<std::mutex> hold(start.lock);
        // A refused peer is news once: before READY it ends the start, as
        // no retry reaches another Discord; after it, a reconnect failed.
        const std::string refused = takeRefusedPeer();
        std::string why;
        if (!refused.empty()) {
            why = "refused the certificate of " + refused;
            if (start.ready) {
                say(why);
                continue;
            }
        } else if (!start.failure.empty()) {
            why = start.failure;
        } else if (!start.ready && std::chrono::steady_clock::now() >= deadline) {
            why = "no READY from Discord's gateway within " + std::to_string(readyTimeout.count()) + " s";
        } else {
            continue;
        }
        if (refused.empty() && !start.lastWarning.empty()) {
            why += " (" + start.lastWarning + ")";
        }
        say("cannot start the bot: " + why);
        status = 1;
        break;
    }

    {
        const std::lock_guard<std::mutex> hold(start.lock);
        start.stopping = true;
    }
    // Closes the gateway session, as Discord asks of a bot that leaves.
    cluster.shutdown();
    bool returned = false;
    {
        const std::lock_guard<std::mutex> hold(start.lock);
        returned = start.returned;
    }
    if (!returned) {
        // cluster::start still uses the cluster and would hold the stop
        // for seconds: nothing is torn down under it.
        std::cout.flush();
        std::_Exit(status);
    }
    starter.join();
    return status;
}
