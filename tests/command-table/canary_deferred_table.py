"""The table of a deferred answer that check_canaries.py runs against the
canary bot."""

from command_table import case, deferred, followup, slash

CASES = [case("ping answers later", slash("ping"), deferred(followup("Pong!"), ephemeral=False))]
