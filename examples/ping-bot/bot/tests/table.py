"""The example bot's interactions and events, each case one that Discord
sends and what the bot should send back (tests/command-table/command_table.py
says how to write one)."""

from command_table import (autocomplete, case, choices, click, message, modal, no_answer, reply, sends, slash,
                           submit, update, user_command)

CASES = [
    case("ping answers", slash("ping"), reply("Pong!", ephemeral=False)),
    case("ping answers in a DM", slash("ping", dm=True), reply("Pong!")),
    case("an answer refused with a 429 is sent again", slash("ping"), reply("Pong!"), fault="callback 429"),
    case("a die of 6 sides unless said", slash("roll"),
         reply(like=r"You rolled [1-6] \(d6\)", ephemeral=True, buttons=["Roll again"])),
    case("a d20", slash("roll", sides=20), reply(like=r"You rolled ([1-9]|1[0-9]|20) \(d20\)", ephemeral=True)),
    case("rolled again with its button", click("a d20", "Roll again"),
         update(like=r"You rolled ([1-9]|1[0-9]|20) \(d20\)", buttons=["Roll again"])),
    case("feedback shows its form", slash("feedback"), modal("Feedback", fields=["What do you think?"])),
    case("the form submitted is thanked", submit("feedback shows its form", what="Lovely bot"),
         reply("Thank you: 10 characters noted.", ephemeral=True)),
    case("colours suggested as typed", autocomplete("colour", "name", "a"), choices(["amber", "azure"])),
    case("every colour before anything is typed", autocomplete("colour", "name", ""),
         choices(["amber", "azure", "crimson", "emerald", "indigo", "ivory", "jade", "magenta", "ochre",
                  "saffron", "teal", "violet"])),
    case("a colour picked", slash("colour", name="teal"), reply("You picked teal.")),
    case("a user greeted from their menu", user_command("Greet"), reply("Hello, <@4545454545454545454>!")),
    case("a mention is greeted in the channel", message("hello <@1111111111111111111>", mention_bot=True),
         sends("Hello, <@4444444444444444444>! Try /ping.")),
    case("a message not to the bot is left alone", message("hello everyone"), no_answer()),
]
