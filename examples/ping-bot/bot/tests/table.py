"""The example bot's commands, each case an interaction and the answer it
expects (tests/command-table/command_table.py says how to write one)."""

from command_table import case, click, reply, slash, update

CASES = [
    case("ping answers", slash("ping"), reply("Pong!", ephemeral=False)),
    case("ping answers in a DM", slash("ping", dm=True), reply("Pong!")),
    case("a die of 6 sides unless said", slash("roll"),
         reply(like=r"You rolled [1-6] \(d6\)", ephemeral=True, buttons=["Roll again"])),
    case("a d20", slash("roll", sides=20), reply(like=r"You rolled ([1-9]|1[0-9]|20) \(d20\)", ephemeral=True)),
    case("rolled again with its button", click("a d20", "Roll again"),
         update(like=r"You rolled ([1-9]|1[0-9]|20) \(d20\)", buttons=["Roll again"])),
]
