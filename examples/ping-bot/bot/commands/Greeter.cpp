/*
 * Greets the author of a message that mentions the bot, from a message event handler instead of a
 * command.
 */
#include "Greeter.h"

#include <algorithm>
#include <string>

Module greeterModule()
{
    Module greeter;
    greeter.events.message = [](const dpp::message_create_t& event) {
        dpp::cluster& cluster = *event.from->creator;
        const dpp::message& message = event.msg;
        const bool mentioned =
            std::any_of(message.mentions.begin(), message.mentions.end(),
                        [&](const auto& mention) { return mention.first.id == cluster.me.id; });
        // Messages by bots, this one included, are passed over, so two bots cannot keep answering
        // each other.
        if (message.author.is_bot() || !mentioned) {
            return;
        }
        cluster.message_create(
            dpp::message(message.channel_id, "Hello, <@" + message.author.id.str() + ">! Try /ping."));
    };
    return greeter;
}
