/*
 * Builds a command with one required text option and suggests values for it from a fixed list of
 * lower-case names. While the user types, the complete callback only offers choices; the submitted
 * value goes to the command's own handler, which echoes it without consulting the list.
 */
#include "Colour.h"

#include <array>
#include <cctype>
#include <string>
#include <variant>

namespace {

constexpr std::array<const char*, 12> colours{"amber", "azure",   "crimson", "emerald", "indigo", "ivory",
                                              "jade",  "magenta", "ochre",   "saffron", "teal",   "violet"};

std::string lowercase(std::string text)
{
    for (char& c : text) {
        // The cast to unsigned char matters: tolower is undefined for a negative char, which a
        // UTF-8 byte can be.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

Module colourModule()
{
    dpp::command_option name(dpp::co_string, "name", "A colour", true);
    name.set_auto_complete(true);
    name.focused = false; // DPP leaves it unset, and every copy would read it
    Command colour{"colour", "Picks a colour, with suggestions as you type", [](Interaction& interaction) {
                       const dpp::command_value given = interaction.option("name");
                       // std::get throws when the variant holds another type, so anything but a
                       // string becomes empty text instead.
                       const std::string picked = std::holds_alternative<std::string>(given)
                                                      ? std::get<std::string>(given)
                                                      : std::string();
                       interaction.reply("You picked " + picked + ".");
                   }};
    colour.options = {name};
    // The colours that start with what is typed, at most Discord's 25.
    colour.complete = [](Interaction& interaction) {
        const std::string typed = lowercase(interaction.typed());
        std::vector<dpp::command_option_choice> choices;
        for (const char* each : colours) {
            // Searching back from position 0 can match only at the start: "a" finds amber and
            // azure, and nothing typed yet finds all twelve.
            if (std::string(each).rfind(typed, 0) == 0 && choices.size() < 25) {
                choices.emplace_back(each, std::string(each));
            }
        }
        interaction.suggest(choices);
    };
    return {{colour}};
}
