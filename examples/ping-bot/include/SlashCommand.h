#pragma once

#include <dpp/dpp.h>

#include <functional>
#include <string>

// A slash command as a module of the bot hands it to runBot, which
// registers it with Discord and routes each use of it to handle. handle is
// a std::function so that DPP's event templates are instantiated once, in
// BotRunner.cpp, rather than in every module for every handler's type.
struct SlashCommand {
    std::string name;
    std::string description;
    std::function<void(const dpp::slashcommand_t&)> handle;
};
