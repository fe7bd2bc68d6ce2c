#include "Roll.h"

#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

namespace {

constexpr int64_t unlessSaid = 6;
constexpr int64_t fewestSides = 2;
constexpr int64_t mostSides = 1000;

// The answer to a roll: the result, for the user's eyes only, and the
// button whose custom_id carries the die to roll again.
dpp::message rolled(int64_t sides)
{
    const std::string dieName = "d" + std::to_string(sides);
    dpp::message answer("You rolled " + std::to_string(rollDie(sides)) + " (" + dieName + ")");
    answer.set_flags(dpp::m_ephemeral);
    answer.add_component(dpp::component().add_component(dpp::component()
                                                            .set_type(dpp::cot_button)
                                                            .set_style(dpp::cos_primary)
                                                            .set_label("Roll again")
                                                            .set_id("roll:" + std::to_string(sides))));
    return answer;
}

// The option that says how many sides the die has.
dpp::command_option sidesOption()
{
    dpp::command_option sides(dpp::co_integer, "sides", "How many sides the die has (6 unless said)");
    sides.set_min_value(fewestSides).set_max_value(mostSides).set_auto_complete(false);
    // DPP leaves it unset, and every copy of the option would read it.
    sides.focused = false;
    return sides;
}

} // namespace

int64_t rollDie(int64_t sides)
{
    static thread_local std::mt19937_64 dice{std::random_device{}()};
    std::uniform_int_distribution<int64_t> die(1, sides);
    return die(dice);
}

std::optional<int64_t> sidesToRollAgain(std::string_view customId)
{
    constexpr std::string_view prefix = "roll:";
    if (customId.substr(0, prefix.size()) != prefix) {
        return std::nullopt;
    }
    const std::string_view digits = customId.substr(prefix.size());
    int64_t sides = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), sides);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        sides < fewestSides || sides > mostSides) {
        return std::nullopt;
    }
    return sides;
}

Module rollModule()
{
    Command roll{"roll", "Rolls a die, for your eyes only", [](Interaction& interaction) {
                     const dpp::command_value given = interaction.option("sides");
                     interaction.reply(rolled(
                         std::holds_alternative<int64_t>(given) ? std::get<int64_t>(given) : unlessSaid));
                 }};
    roll.options = {sidesOption()};
    Component again{"roll:", [](Interaction& interaction) {
                        // Anything else is not a button rolled() made.
                        if (const std::optional<int64_t> sides = sidesToRollAgain(interaction.customId())) {
                            interaction.update(rolled(*sides));
                        }
                    }};
    return {{roll}, {again}};
}
