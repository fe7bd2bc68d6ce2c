// The least a connected bot on DPP can be, for bench/connected to measure
// a started bot's idle cost and stop time against: a cluster with no
// intents that connects, does nothing, and shuts down on SIGTERM.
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
    cluster.start(dpp::st_return);
    int signal = 0;
    sigwait(&stop, &signal);
    cluster.shutdown();
    return 0;
}
