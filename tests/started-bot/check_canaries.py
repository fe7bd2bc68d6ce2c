#!/usr/bin/env python3
"""Canaries for the started bot's harnesses: check_bot.py's test of a
start, /ping and a stop, and command_table.py with a table of one /ping
case, each run against canary_bot.py, pass a bot that does all of it
right and fail each fault it plants, saying why. A harness weakened (the
close recorded when the socket merely ends, the type-4 assertion dropped,
the stop's bound raised, Discord's 3 s or its once no longer held) turns
a canary green, and this red.

Skipped (77) where check_bot.py is, with no network namespace.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CANARY_BOT = os.path.join(HERE, "canary_bot.py")
TEST = "test_identifies_answers_ping_and_stops_on_sigterm"
TABLE = os.path.join(os.path.dirname(HERE), "command-table", "canary_table.py")
# (harness, fault): what the harness must say of it, or None for a pass.
CASES = {
    ("check_bot", ""): None,
    ("check_bot", "deferred"): "5 != 4",
    ("check_bot", "slow-stop"): "the bot was still running after 5 s",
    ("check_bot", "no-close"): "the gateway was not closed",
    ("command_table", ""): None,
    ("command_table", "deferred"): "| a deferred message (type 5)",
    ("command_table", "late"): "answered after 3.4",
    ("command_table", "twice"): "answered twice",
    ("command_table", "content"): "! content 'Pong!'",
    ("command_table", "unanchored"): "FAIL ping answers like its pattern",
    ("command_table", "ephemeral"): "! for everyone",
    ("command_table", "buttons"): "! buttons []",
    ("command_table", "embeds"): "! embeds []",
    ("command_table", "hangs"): "still running 5 s after SIGTERM",
    ("command_table", "crashes"): "did not stop cleanly: exit status -11",
    ("command_table, deferred", "defers"): None,
    ("command_table, deferred", "deferred"): "then no followup within",
    ("command_table, deferred", "defers-ephemeral"): "(the deferral's flags)",
}
COMMANDS = {
    "check_bot": [os.path.join(HERE, "check_bot.py"), CANARY_BOT, "-k", TEST],
    "command_table": [os.path.join(os.path.dirname(HERE), "command-table", "command_table.py"), CANARY_BOT, TABLE],
    "command_table, deferred": [os.path.join(os.path.dirname(HERE), "command-table", "command_table.py"), CANARY_BOT,
                                os.path.join(os.path.dirname(TABLE), "canary_deferred_table.py")],
}

failed = 0
for (harness, fault), expected in CASES.items():
    run = subprocess.run([sys.executable] + COMMANDS[harness], env=dict(os.environ, CANARY_FAULT=fault),
                         capture_output=True, text=True, timeout=120)
    said = run.stdout + run.stderr
    if run.returncode == 77:
        print(said.strip())
        sys.exit(77)
    name = f"{harness}, {fault or 'no fault'}"
    if expected is None and run.returncode != 0:
        verdict = f"the canary bot without a fault failed, so no canary shows anything:\n{said}"
    elif expected is not None and run.returncode == 0:
        verdict = "passed: the harness has lost the assertion that catches it"
    elif expected is not None and expected not in said:
        verdict = f"failed, but not saying '{expected}':\n{said}"
    else:
        print(f"canary {name}: {'passed' if expected is None else 'failed, as it must'}")
        continue
    failed += 1
    print(f"canary {name}: {verdict}")
sys.exit(1 if failed else 0)
