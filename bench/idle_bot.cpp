// The least a connected bot on DPP can be, for bench/connected,
// bench/shards and bench/peers to measure a started bot against: a cluster
// with no intents and DPP's defaults, as many shards as Discord
// recommends, that answers /ping with "Pong!", does nothing else, and
// shuts down on SIGTERM.
#include <dpp/dpp.h>

#include <csignal>
#include <cstdlib>
#include <string>

int main()
{
    const char* token = std::getenv("DISCORD_TOKEN");
    if (token == nullptr) {
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    dpp::cluster cluster(token, 0);
    cluster.on_slashcommand([](const dpp::slashcommand_t& event) {
        if (event.command.get_command_name() == "ping") {
            event.reply("Pong!");
        }
    });
    cluster.start(dpp::st_return);
    int signal = 0;
    sigwait(&stop, &signal);
    cluster.shutdown();
    return 0;
}
