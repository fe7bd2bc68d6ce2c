"""The table that check_canaries.py runs against the canary bot."""

from command_table import case, reply, slash

CASES = [case("ping answers", slash("ping"), reply("Pong!"))]
