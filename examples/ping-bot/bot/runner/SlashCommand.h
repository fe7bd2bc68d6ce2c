#pragma once

#include <dpp/dpp.h>

#include <functional>
#include <string>
#include <vector>

// A slash command as a module of the bot hands it to runBot, which
// registers it with Discord (name, description and options) and routes
// each use of it to handle. A click on a button or a select menu whose
// custom_id starts with the command's name and a colon ("roll:6") goes to
// click. The handlers are std::functions so that DPP's event templates are
// instantiated once, in BotRunner.cpp, rather than in every module for
// every handler's type. An option built for a command sets focused (false):
// DPP 10.0.28 leaves it unset, and a copy of the option reads it.
struct SlashCommand {
    std::string name;
    std::string description;
    std::function<void(const dpp::slashcommand_t&)> handle;
    std::vector<dpp::command_option> options = {};
    std::function<void(const dpp::interaction_create_t&, const std::string& customId)> click = {};
};
