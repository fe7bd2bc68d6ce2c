#pragma once

// The guide to writing the bot: what a module hands to runBot, which
// registers its commands with Discord, asks the gateway for the events it
// handles, and routes to it every interaction and event that is its own.
// bot/commands/Commands.cpp lists the modules, one line each.
//
// Handlers get an Interaction (Interaction.h), whichever way it came (over
// the gateway, or posted by Discord over HTTP), and answer it within 3 s:
//
//     Command{"echo", "Says it back", [](Interaction& i) {
//         i.reply(std::get<std::string>(i.option("text")), true); // for the user alone
//     }, {dpp::command_option(dpp::co_string, "text", "What to say", true)}}
//
// A handler that throws is answered for it, for the user alone, and the
// journal names the command; a 429 on an answer is tried again within the
// 3 s; an answer after them is a warning that names the command.

#include "Interaction.h"

#include <dpp/dpp.h>

#include <functional>
#include <string>
#include <vector>

using Handler = std::function<void(Interaction&)>;

// A command users invoke: a slash command, or a context-menu command on a
// user or on a message (right-click, Apps).
struct Command {
    enum Kind { Slash = 1, OnUser = 2, OnMessage = 3 }; // Discord's own numbers

    std::string name;        // a slash command's: lowercase, 1 to 32 characters
    std::string description; // a slash command's, 1 to 100 characters; "" for a context menu
    Handler handle;
    // Options, subcommands (dpp::co_sub_command) and groups of them
    // (dpp::co_sub_command_group), as DPP builds them. A handler reads an
    // option with Interaction::option, and the subcommand used in
    // Interaction::name ("config set"). Set focused = false on each
    // option built: DPP 10.0.28 leaves it unset.
    std::vector<dpp::command_option> options = {};
    Kind kind = Slash;
    // For an option built with set_auto_complete(true): called as the user
    // types, with Interaction::focused and typed; answers with suggest.
    Handler complete = {};
};

// What a module sent and a user used, by the start of its custom_id: a
// click on a button, a choice in a select menu of any kind (string, user,
// role, mentionable, channel: Interaction::values), or a modal submitted
// (Interaction::field). A custom_id starts with its module's own prefix,
// such as "roll:", so that no two modules take the same one.
struct Component {
    std::string prefix;
    Handler handle;
};

// Gateway events, each with DPP's own event (which holds the cluster to
// send with: event.from->creator). The intents each needs are asked for:
// messages GUILD_MESSAGES and DIRECT_MESSAGES (and MESSAGE_CONTENT,
// privileged, for what others write without mentioning the bot: enable
// it in the Developer Portal and ask for it with runBot's third argument);
// members GUILD_MEMBERS (privileged: enable it in the Developer Portal);
// reactions GUILD_MESSAGE_REACTIONS and DIRECT_MESSAGE_REACTIONS.
struct Events {
    std::function<void(const dpp::message_create_t&)> message = {};
    std::function<void(const dpp::guild_member_add_t&)> memberJoined = {};
    std::function<void(const dpp::message_reaction_add_t&)> reaction = {};
};

struct Module {
    std::vector<Command> commands = {};
    std::vector<Component> components = {}; // clicks and choices
    std::vector<Component> modals = {};     // submitted
    Events events = {};
};
