"""The table that check_canaries.py runs against the canary bot: what a
correct /ping answer holds, field by field, and a pattern that must match
the whole content."""

from command_table import case, reply, slash

CASES = [
    case("ping answers", slash("ping"), reply("Pong!", ephemeral=False, buttons=[], embeds=[])),
    case("ping answers like its pattern", slash("ping"), reply(like=r"Pong!")),
]
