#!/usr/bin/env python3
"""A bot's commands tested as a table: each case an interaction that the
local Discord sends, and the answer it expects. One start of the bot for
all the tables given; the cases run in order, each as soon as the one
before was answered.
    tests/command-table/command_table.py PROGRAM TABLE.py...
A table is a Python file whose CASES lists case() rows:

    from command_table import case, slash, click, reply, update, deferred, followup, edit, no_answer

    CASES = [
        case("ping answers", slash("ping"), reply("Pong!")),
        case("a d20", slash("roll", sides=20), reply(like=r"You rolled \\d+ \\(d20\\)", ephemeral=True)),
        case("rolled again", click("a d20", "Roll again"), update(like=r"You rolled \\d+ \\(d20\\)")),
    ]

A case that fails prints the interaction, and what was expected beside
what came. Discord's rules hold: an answer within 3 s, and once.
Exit status 0 when every case passed, 1 when one failed, 77 (skipped)
where no network namespace can be made.
"""

import importlib.util
import os
import pathlib
import re
import secrets
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "local-discord"))
import local_discord  # noqa: E402

WINDOW_S = local_discord.CALLBACK_WINDOW_S
FOLLOWUP_S = 10  # how long a deferred answer's follow-up is waited for
START_S = 20  # the bot's start, with its commands registered
EPHEMERAL = 1 << 6


# What a table says.

class Case:
    def __init__(self, name, interaction, expected, fault):
        self.name, self.interaction, self.expected, self.fault = name, interaction, expected, fault


def case(name, interaction, expected, *, fault=None):
    """One row: a name that says what it shows, the interaction, and the
    answer expected; fault: "callback 429" makes Discord refuse the
    bot's first answer with a 429, which the bot must try again."""
    if fault not in (None, "callback 429"):
        raise ValueError(f"case {name!r}: no fault {fault!r}")
    return Case(name, interaction, expected, fault)


class Slash:
    def __init__(self, command, options, dm, user):
        self.command, self.options, self.dm, self.user = command, options, dm, user

    def __str__(self):
        said = " ".join(f"{k}:{v}" for k, v in self.options.items())
        who = f", by {self.user.get('username')}" if self.user else ""
        return f"/{self.command}{' ' + said if said else ''} ({'in a DM' if self.dm else 'in a guild'}{who})"


def slash(command, *, dm=False, user=None, **options):
    """A slash command as a user sends it: "name", or "name sub" for a
    subcommand ("name group sub" in a group), with its options; in a
    guild, or in a DM; user: another user's object than the tester's."""
    return Slash(command, options, dm, user)


class Click:
    def __init__(self, on, component, values):
        self.on, self.component, self.values = on, component, values

    def __str__(self):
        chose = f", choosing {self.values}" if self.values is not None else ""
        return f"a click on {self.component!r} of the answer to {self.on!r}{chose}"


def click(on, component, values=None):
    """A click on a component (by its label or custom_id) of the message
    that answered the case named on; values: what a select menu chose."""
    return Click(on, component, values)


class Answer:
    def __init__(self, kind, content, like, ephemeral, embeds, buttons, then=None):
        self.kind, self.content, self.like, self.ephemeral = kind, content, like, ephemeral
        self.embeds, self.buttons, self.then = embeds, buttons, then

    def lines(self):
        said = [{4: "a message (type 4)", 5: "a deferred message (type 5)", 7: "the message updated (type 7)",
                 "followup": "a follow-up message", "edit": "the answer edited"}[self.kind]]
        if self.content is not None:
            said.append(f"content {self.content!r}")
        if self.like is not None:
            said.append(f"content like /{self.like}/")
        if self.ephemeral is not None:
            said.append("for the user alone" if self.ephemeral else "for everyone")
        if self.embeds is not None:
            said.append(f"embeds {self.embeds}")
        if self.buttons is not None:
            said.append(f"buttons {self.buttons}")
        return said + (["then " + line for line in self.then.lines()] if self.then else [])


def _answer(kind, content=None, *, like=None, ephemeral=None, embeds=None, buttons=None):
    return Answer(kind, content, like, ephemeral, embeds, buttons)


def reply(content=None, **what):
    """A message in answer (type 4): content exact, or like= a pattern that
    matches it whole; ephemeral=, embeds= (each a dict its embed holds),
    buttons= (their labels), where given."""
    return _answer(4, content, **what)


def update(content=None, **what):
    """The clicked message updated (type 7), as reply() says."""
    return _answer(7, content, **what)


def deferred(then, *, ephemeral=None):
    """A deferred answer (type 5), then the follow-up or edit that then says."""
    return Answer(5, None, None, ephemeral, None, None, then)


def followup(content=None, **what):
    """A follow-up message of a deferred answer, as reply() says."""
    return _answer("followup", content, **what)


def edit(content=None, **what):
    """The deferred answer's message, edited, as reply() says."""
    return _answer("edit", content, **what)


class NoAnswer:
    def lines(self):
        return [f"no answer within {WINDOW_S} s"]


def no_answer():
    """Nothing answers within Discord's 3 s."""
    return NoAnswer()


# What came, against what was expected.

def _buttons(data):
    return [c.get("label") for row in data.get("components") or [] for c in row.get("components") or []
            if c.get("type") == 2]


def _problems(expected, data):
    """What of data (a message) differs from the answer expected."""
    content = data.get("content")
    problems = []
    if expected.content is not None and content != expected.content:
        problems.append("content")
    if expected.like is not None and (content is None or re.fullmatch(expected.like, content) is None):
        problems.append("content")
    if expected.ephemeral is not None and bool((data.get("flags") or 0) & EPHEMERAL) != expected.ephemeral:
        problems.append("ephemeral")
    if expected.embeds is not None:
        embeds = data.get("embeds") or []
        if len(embeds) != len(expected.embeds) or any(
                any(embed.get(k) != v for k, v in want.items()) for want, embed in zip(expected.embeds, embeds)):
            problems.append("embeds")
    if expected.buttons is not None and _buttons(data) != list(expected.buttons):
        problems.append("buttons")
    return problems


def _came_lines(kind, data, after_s):
    said = [{4: "a message (type 4)", 5: "a deferred message (type 5)", 6: "a deferred update (type 6)",
             7: "the message updated (type 7)", 9: "a modal (type 9)", "followup": "a follow-up message",
             "edit": "the answer edited"}.get(kind, f"callback type {kind!r}") +
            (f" after {after_s} s" if after_s is not None else "")]
    if data:
        said.append(f"content {data.get('content')!r}")
        said.append("for the user alone" if (data.get("flags") or 0) & EPHEMERAL else "for everyone")
        if data.get("embeds"):
            said.append(f"embeds {data['embeds']}")
        if _buttons(data):
            said.append(f"buttons {_buttons(data)}")
    return said


class Table:
    """Runs cases against a started bot and the local Discord."""

    def __init__(self, discord):
        self.discord = discord
        self.answered = {}  # case name: the interaction id

    def _interaction_of(self, row):
        if isinstance(row.interaction, Slash):
            i = row.interaction
            return self.discord.push_interaction(i.command, i.options, dm=i.dm, user=i.user)
        i = row.interaction
        if i.on not in self.answered:
            raise ValueError(f"no case named {i.on!r} ran before this one")
        pushed = self.discord.pushed[self.answered[i.on]]
        message = self.discord.messages.get(pushed["original"] or "")
        if message is None:
            raise ValueError(f"the answer to {i.on!r} left no message to click on")
        custom_id = i.component
        for row_of in message.get("components") or []:
            for component in row_of.get("components") or []:
                if i.component in (component.get("label"), component.get("custom_id")):
                    custom_id = component.get("custom_id")
        return self.discord.push_click(message["id"], custom_id, i.values)

    def _first(self, kinds, interaction, deadline_s):
        return self.discord.record.wait_for(kinds, deadline_s, lambda e: e.get("interaction") == interaction)

    def run(self, row):
        """(passed, lines): the row's verdict and, for a failure, why."""
        if row.fault == "callback 429":
            self.discord.faults.callback_error = (429, 0, "You are being rate limited.")
        try:
            interaction = self._interaction_of(row)
        except ValueError as error:
            return False, [f"the interaction cannot be sent: {error}"]
        self.answered[row.name] = interaction
        expected = row.expected
        if isinstance(expected, NoAnswer):
            time.sleep(WINDOW_S)
            came = self.discord.record.events("callback")
            came = [e for e in came if e.get("interaction") == interaction]
            if not came:
                return True, []
            return False, self._side_by_side(expected.lines(), _came_lines(came[0]["body"].get("type"),
                                                                          came[0]["body"].get("data"),
                                                                          came[0]["after_s"]))
        # The answer, or Discord's refusal of it; after a 429, the next try.
        event = self._first(("callback", "callback_refused"), interaction, WINDOW_S + 1)
        if event is not None and event["kind"] == "callback_refused" and row.fault == "callback 429":
            event = self._first("callback", interaction, WINDOW_S + 1)
            if event is None:
                return False, self._side_by_side(expected.lines(), [
                    "Discord refused the answer with a 429, and the bot did not try again"])
        if event is None:
            return False, self._side_by_side(expected.lines(), [f"no answer within {WINDOW_S} s"])
        if event["kind"] == "callback_refused":
            why = event["why"]
            if event.get("after_s") is not None and event["after_s"] > WINDOW_S:
                why = f"answered after {event['after_s']} s; Discord gives {WINDOW_S} s"
            return False, self._side_by_side(expected.lines(), [f"refused by Discord: {why}"])
        body = event["body"]
        kind, data = body.get("type"), body.get("data") or {}
        came = _came_lines(kind, data, None)
        if kind != expected.kind:
            return False, self._side_by_side(expected.lines(), came)
        if kind == 5:
            if expected.ephemeral is not None and bool((data.get("flags") or 0) & EPHEMERAL) != expected.ephemeral:
                return False, self._side_by_side(expected.lines(), came + ["(the deferral's flags)"])
            then = expected.then
            later = self._first(then.kind, interaction, FOLLOWUP_S)
            if later is None:
                return False, self._side_by_side(expected.lines(),
                                                 came + [f"then no {then.kind} within {FOLLOWUP_S} s"])
            data, expected = later["body"] or {}, then
            came = came + ["then " + line for line in _came_lines(then.kind, data, None)]
        if _problems(expected, data):
            return False, self._side_by_side(row.expected.lines(), came)
        return True, [f"answered in {event['after_s']} s"]

    @staticmethod
    def _side_by_side(expected, came):
        width = max([len("expected")] + [len(line) for line in expected])
        lines = [f"  {'expected':<{width}} | came"]
        for number in range(max(len(expected), len(came))):
            left = expected[number] if number < len(expected) else ""
            right = came[number] if number < len(came) else ""
            lines.append(f"  {left:<{width}} | {right}")
        return lines

    def second_answers(self):
        """The cases whose interaction the bot answered twice."""
        return [name for name, interaction in self.answered.items()
                if any(e.get("interaction") == interaction and e["why"] == "already acknowledged"
                       for e in self.discord.record.events("callback_refused"))]


def load(path):
    spec = importlib.util.spec_from_file_location(pathlib.Path(path).stem, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    cases = getattr(module, "CASES", None)
    if not isinstance(cases, list) or not all(isinstance(c, Case) for c in cases):
        raise SystemExit(f"command_table: {path}: CASES is not a list of case() rows")
    return cases


def main(program, tables):
    rows = [(table, row) for table in tables for row in load(table)]
    scratch = tempfile.TemporaryDirectory()
    certificates = local_discord.make_certificates(scratch.name)
    token = f"{secrets.token_urlsafe(18)}.{secrets.token_urlsafe(4)}.{secrets.token_urlsafe(27)}"
    token_file = pathlib.Path(scratch.name) / "discord-token"
    token_file.write_text(token + "\n")
    env = {k: v for k, v in os.environ.items() if k not in ("DISCORD_TOKEN", "SSL_CERT_DIR", "NOTIFY_SOCKET")}
    env.update(DISCORD_TOKEN_FILE=str(token_file), SSL_CERT_FILE=certificates["ca"][0])
    began = time.monotonic()
    said = lambda: (pathlib.Path(scratch.name) / "stderr").read_text(errors="replace")  # noqa: E731
    with local_discord.LocalDiscord(*certificates["discord"], token=token) as discord, \
            open(pathlib.Path(scratch.name) / "stderr", "wb") as stderr:
        bot = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            # Started once Discord holds every command the cases use.
            used = {row.interaction.command.split()[0] for _, row in rows if isinstance(row.interaction, Slash)}
            registered = _wait(lambda: bot.poll() is not None or used <= {c["name"] for c in discord.commands},
                               START_S)
            if bot.poll() is not None or not registered:
                print(f"command_table: the bot did not start and register its commands: {said()}")
                return 1
            table = Table(discord)
            failed = 0
            for path, row in rows:
                passed, why = table.run(row)
                if not passed:
                    failed += 1
                    print(f"FAIL {row.name} ({os.path.basename(path)})\n  interaction: {row.interaction}")
                    print("\n".join(why))
                else:
                    print(f"ok   {row.name}" + (f" ({why[0]})" if why else ""))
            time.sleep(0.2)  # a second answer that is on its way
            for name in table.second_answers():
                failed += 1
                print(f"FAIL {name}\n  answered twice: Discord refused the second answer (40060)")
        finally:
            bot.send_signal(signal.SIGTERM)
            try:
                status = bot.wait(5)
            except subprocess.TimeoutExpired:
                bot.kill()
                status = "still running 5 s after SIGTERM"
        print(f"{len(rows)} cases, {failed} failed, in {time.monotonic() - began:.1f} s with the bot's start"
              f" and stop")
        if status != 0:
            print(f"command_table: the bot did not stop cleanly: exit status {status}: {said()}")
            return 1
        return 1 if failed else 0


def _wait(look, deadline_s):
    end = time.monotonic() + deadline_s
    while time.monotonic() < end:
        if look():
            return True
        time.sleep(0.02)
    return False


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: command_table.py PROGRAM TABLE.py...")
    local_discord.isolate()
    sys.modules["command_table"] = sys.modules[__name__]  # what the tables import
    sys.exit(main(os.path.abspath(sys.argv[1]), [os.path.abspath(t) for t in sys.argv[2:]]))
