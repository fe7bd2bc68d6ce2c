#include "Ping.h"

SlashCommand pingCommand()
{
    return {"ping", "Checks that the bot answers",
            [](const dpp::slashcommand_t& event) { event.reply("Pong!"); }};
}
