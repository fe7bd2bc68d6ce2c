#!/usr/bin/env python3
"""Canaries for the started bot's harness: check_bot.py's test of a start,
/ping and a stop, run against canary_bot.py, passes a bot that does all of
it right and fails each fault it plants, saying why. A harness weakened
(the close recorded when the socket merely ends, the type-4 assertion
dropped, the stop's bound raised) turns a canary green, and this red.

Skipped (77) where check_bot.py is, with no network namespace.
"""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TEST = "test_identifies_answers_ping_and_stops_on_sigterm"
# fault: what check_bot.py must say of it, or None for a pass.
CASES = {
    "": None,
    "deferred": "5 != 4",
    "slow-stop": "the bot was still running after 5 s",
    "no-close": "the gateway was not closed",
}

failed = 0
for fault, expected in CASES.items():
    run = subprocess.run([sys.executable, os.path.join(HERE, "check_bot.py"), os.path.join(HERE, "canary_bot.py"),
                          "-k", TEST], env=dict(os.environ, CANARY_FAULT=fault),
                         capture_output=True, text=True, timeout=120)
    said = run.stdout + run.stderr
    if run.returncode == 77:
        print(said.strip())
        sys.exit(77)
    name = fault or "no fault"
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
