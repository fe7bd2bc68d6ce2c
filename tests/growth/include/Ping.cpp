#include "Ping.h"

#include <dpp/dpp.h>

void runPingBot()
{
    dpp::cluster bot(Token);

    bot.on_slashcommand([](const dpp::slashcommand_t& event) {
        if (event.command.get_command_name() == "ping") {
            event.reply("Pong!");
        }
    });

    bot.on_ready([&bot](const dpp::ready_t& /*event*/) {
        if (dpp::run_once<struct RegisterPingCommand>()) {
            bot.global_command_create(dpp::slashcommand("ping", "Ping pong!", bot.me.id));
        }
    });

    bot.start(dpp::st_wait);
}
