#!/usr/bin/env python3
"""A bot's interactions and events tested as a table: each case one that
the local Discord sends, and what it expects the bot to send back. One
start of the bot for all the tables given (files, or folders whose *.py
files are the tables, found when the run starts); the cases run in
order, each as soon as the one before was answered.
    tests/command-table/command_table.py [--transport=http] PROGRAM TABLE.py|FOLDER...
The interactions come over the gateway, or with --transport=http posted to
the bot's endpoint as Discord posts them, signed, and answered in the HTTP
response; the rows are the same (a row with a 429 fault, which only a
callback over REST can meet, is skipped over HTTP).
A table is a Python file whose CASES lists case() rows:

    from command_table import case, slash, click, reply, update

    CASES = [
        case("ping answers", slash("ping"), reply("Pong!")),
        case("a d20", slash("roll", sides=20), reply(like=r"You rolled \\d+ \\(d20\\)", ephemeral=True)),
        case("rolled again", click("a d20", "Roll again"), update(like=r"You rolled \\d+ \\(d20\\)")),
    ]

The interactions: slash, user_command, message_command, autocomplete,
click (a button, or a select menu with values=), submit (a modal shown
by an earlier case); and gateway events: message, reaction,
member_joined. What they expect: reply, update, deferred(followup |
edit), modal, choices; after an event, sends, reacts; no_answer.
Every row is checked before the first runs: a command, subcommand or
option the bot did not register, or a pattern that is not one, fails at
once, naming the row and its file. A case that fails prints the
interaction, and what was expected beside what came, the lines that
differ marked. Discord's rules hold: an answer within 3 s, once, and
within its limits. Exit status 0 when every case passed, 1 when one
failed, 77 (skipped) where no network namespace can be made.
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
EVENT_S = 1  # how long a bot that should send nothing after an event is watched
START_S = 20  # the bot's start, with its commands registered
EPHEMERAL = 1 << 6
HTTP_PORT = 8080  # the bot's endpoint, in the run's own network namespace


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
    that answered the case named on; values: what a select menu chose
    (a string select's values, or a user, role, mentionable or channel
    select's ids)."""
    return Click(on, component, values)


class ContextMenu:
    def __init__(self, kind, command, target, dm, user):
        self.kind, self.command, self.target, self.dm, self.user = kind, command, target, dm, user

    def __str__(self):
        on = "user" if self.kind == 2 else "message"
        return f"{self.command!r} on a {on}'s menu ({'in a DM' if self.dm else 'in a guild'})"


def user_command(command, *, target=None, dm=False, user=None):
    """A user context-menu command (Apps, on a user), on target (a user's
    object; a user of the test's own unless given)."""
    target = target or {"id": "4545454545454545454", "username": "someone", "discriminator": "0",
                        "global_name": "Someone", "avatar": None}
    return ContextMenu(2, command, target, dm, user)


def message_command(command, *, content="a message", dm=False, user=None):
    """A message context-menu command (Apps, on a message), on a message
    of another user's that says content."""
    target = {"id": "8989898989898989898", "channel_id": local_discord.CHANNEL_ID, "content": content,
              "author": {"id": "4545454545454545454", "username": "someone", "discriminator": "0"},
              "timestamp": "2026-01-01T00:00:00.000000+00:00", "edited_timestamp": None, "tts": False,
              "mention_everyone": False, "mentions": [], "mention_roles": [], "attachments": [], "embeds": [],
              "pinned": False, "type": 0}
    return ContextMenu(3, command, target, dm, user)


class Autocomplete:
    def __init__(self, command, focused, typed, options, dm, user):
        self.command, self.focused, self.typed, self.options = command, focused, typed, options
        self.dm, self.user = dm, user

    def __str__(self):
        return f"/{self.command}, typing {self.typed!r} in {self.focused}"


def autocomplete(command, option, typed, *, dm=False, user=None, **options):
    """The user typing in option (one with autocomplete) of a slash
    command, with the other options already given."""
    return Autocomplete(command, option, typed, options, dm, user)


class Submit:
    def __init__(self, on, fields):
        self.on, self.fields = on, fields

    def __str__(self):
        return f"the modal of {self.on!r} submitted with {self.fields}"


def submit(on, **fields):
    """The modal that answered the case named on, submitted with its text
    inputs (by custom_id) filled in."""
    return Submit(on, fields)


class Message:
    def __init__(self, content, mention_bot, dm, user):
        self.content, self.mention_bot, self.dm, self.user = content, mention_bot, dm, user

    def __str__(self):
        return (f"a message {self.content!r}{', mentioning the bot' if self.mention_bot else ''}"
                f" ({'in a DM' if self.dm else 'in a guild'})")


def message(content, *, mention_bot=False, dm=False, user=None):
    """A gateway event: a user's message (MESSAGE_CREATE) in the guild's
    channel or a DM. Discord sends it only to a bot that asked for the
    intent (GUILD_MESSAGES, DIRECT_MESSAGES)."""
    return Message(content, mention_bot, dm, user)


class Reaction:
    def __init__(self, emoji, on, user):
        self.emoji, self.on, self.user = emoji, on, user

    def __str__(self):
        return f"a reaction {self.emoji} to the message of {self.on!r}"


def reaction(emoji, *, on, user=None):
    """A gateway event: a user's reaction (MESSAGE_REACTION_ADD) to the
    message of the case named on (the bot's answer, or a user's message).
    Sent only to a bot that asked for GUILD_MESSAGE_REACTIONS."""
    return Reaction(emoji, on, user)


class MemberJoined:
    def __init__(self, user):
        self.user = user

    def __str__(self):
        return "a member joining the guild"


def member_joined(*, user=None):
    """A gateway event: a user joining the guild (GUILD_MEMBER_ADD), sent
    only to a bot that asked for the privileged GUILD_MEMBERS."""
    return MemberJoined(user)


EVENTS = (Message, Reaction, MemberJoined)
INTENT_NAMES = {1 << 1: "GUILD_MEMBERS", 1 << 9: "GUILD_MESSAGES", 1 << 10: "GUILD_MESSAGE_REACTIONS",
                1 << 12: "DIRECT_MESSAGES", 1 << 13: "DIRECT_MESSAGE_REACTIONS"}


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


def _pattern_problem(like):
    """Why like is no pattern, or "" (the row's check says it)."""
    if like is None:
        return ""
    try:
        re.compile(like)
    except re.error as error:
        return f"like={like!r} is not a pattern: {error}"
    return ""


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


class Modal:
    def __init__(self, title, fields):
        self.kind, self.title, self.fields = 9, title, fields

    def lines(self):
        said = ["a modal (type 9)"]
        if self.title is not None:
            said.append(f"title {self.title!r}")
        if self.fields is not None:
            said.append(f"fields {self.fields}")
        return said


def modal(title=None, *, fields=None):
    """A modal (type 9): its title, and its text inputs' labels, in order."""
    return Modal(title, fields)


class Choices:
    def __init__(self, names):
        self.kind, self.names = 8, names

    def lines(self):
        return ["autocomplete choices (type 8)", f"names {self.names}"]


def choices(names):
    """An autocomplete's answer (type 8): its choices' names, in order."""
    return Choices(list(names))


class Sends:
    def __init__(self, content, like):
        self.content, self.like = content, like

    def lines(self):
        said = ["a message sent to the channel"]
        if self.content is not None:
            said.append(f"content {self.content!r}")
        if self.like is not None:
            said.append(f"content like /{self.like}/")
        return said


def sends(content=None, *, like=None):
    """What the bot sends of its own to the event's channel: a message,
    content exact or like= a pattern that matches it whole."""
    return Sends(content, like)


class Reacts:
    def __init__(self, emoji):
        self.emoji = emoji

    def lines(self):
        return [f"a reaction {self.emoji}"]


def reacts(emoji):
    """What the bot does of its own after an event: a reaction, by emoji."""
    return Reacts(emoji)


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
             7: "the message updated (type 7)", 8: "autocomplete choices (type 8)", 9: "a modal (type 9)",
             "followup": "a follow-up message",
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


def _marked(lines, problems):
    """The expected lines, those that differ marked with "!"."""
    keys = {"content": ("content",), "ephemeral": ("for the user alone", "for everyone"), "embeds": ("embeds",),
            "buttons": ("buttons",), "kind": (), "title": ("title",), "fields": ("fields",), "names": ("names",)}
    marked = []
    for number, line in enumerate(lines):
        differs = ("kind" in problems and number == 0) or any(
            line.startswith(prefix) for problem in problems for prefix in keys.get(problem, ()))
        marked.append(("! " if differs else "  ") + line)
    return marked


def _modal_problems(expected, data):
    problems = []
    if expected.title is not None and data.get("title") != expected.title:
        problems.append("title")
    labels = [row["components"][0].get("label") for row in data.get("components") or [] if row.get("components")]
    if expected.fields is not None and labels != list(expected.fields):
        problems.append("fields")
    return problems


def _modal_lines(data):
    labels = [row["components"][0].get("label") for row in data.get("components") or [] if row.get("components")]
    return [f"title {data.get('title')!r}", f"fields {labels}"]


class Table:
    """Runs cases against a started bot and the local Discord."""

    def __init__(self, discord):
        self.discord = discord
        self.answered = {}  # case name: the interaction id (or an event's message id)

    def check(self, row, earlier):
        """Why the row cannot run, before any has: "" where it can."""
        i, commands = row.interaction, self.discord.commands
        for expected in (row.expected, getattr(row.expected, "then", None)):
            if _pattern_problem(getattr(expected, "like", None)):
                return _pattern_problem(expected.like)
        if isinstance(i, (Slash, Autocomplete)):
            name, *path = i.command.split()
            definition = next((c for c in commands if c["name"] == name and c.get("type", 1) == 1), None)
            if definition is None:
                return f"the bot registered no command /{name} (it has {sorted(c['name'] for c in commands)})"
            level = definition.get("options") or []
            for part in path:
                sub = next((o for o in level if o["name"] == part and o["type"] in (1, 2)), None)
                if sub is None:
                    return f"/{name} has no subcommand {part!r}"
                level = sub.get("options") or []
            known = {o["name"]: o for o in level if o["type"] not in (1, 2)}
            given = set(i.options) | ({i.focused} if isinstance(i, Autocomplete) else set())
            if given - set(known):
                return f"/{i.command} has no option {sorted(given - set(known))[0]!r} (it has {sorted(known)})"
            if isinstance(i, Autocomplete) and not known[i.focused].get("autocomplete"):
                return f"/{i.command}'s option {i.focused!r} has no autocomplete"
            missing = [n for n, o in known.items() if o.get("required") and n not in given]
            if isinstance(i, Slash) and missing:
                return f"/{i.command} needs its option {missing[0]!r}"
        elif isinstance(i, ContextMenu):
            if not any(c["name"] == i.command and c.get("type", 1) == i.kind for c in commands):
                return f"the bot registered no {'user' if i.kind == 2 else 'message'} command {i.command!r}"
        elif isinstance(i, (Click, Submit)) and i.on not in earlier:
            return f"no case named {i.on!r} comes before this one"
        return ""

    def _interaction_of(self, row):
        i, discord = row.interaction, self.discord
        if isinstance(i, Slash):
            return discord.push_interaction(i.command, i.options, dm=i.dm, user=i.user)
        if isinstance(i, ContextMenu):
            return discord.push_context_menu(i.command, i.kind, i.target, dm=i.dm, user=i.user)
        if isinstance(i, Autocomplete):
            return discord.push_autocomplete(i.command, i.focused, i.typed, i.options, dm=i.dm, user=i.user)
        if isinstance(i, Message):
            return discord.push_message(i.content, mention_bot=i.mention_bot, dm=i.dm, user=i.user)
        if isinstance(i, MemberJoined):
            return discord.push_member_joined(user=i.user)
        if isinstance(i, Reaction):
            if i.on not in self.answered:
                raise ValueError(f"the case {i.on!r} did not run")
            earlier = self.answered[i.on]
            pushed = discord.pushed.get(earlier)
            message = pushed["original"] if pushed else earlier  # an answer's message, or a user's
            if message not in discord.messages:
                raise ValueError(f"the case {i.on!r} left no message to react to")
            return discord.push_reaction(message, i.emoji, user=i.user)
        if i.on not in self.answered:
            raise ValueError(f"the case {i.on!r} did not run")
        if isinstance(i, Submit):
            return discord.push_submit(self.answered[i.on], i.fields)
        pushed = discord.pushed[self.answered[i.on]]
        message = discord.messages.get(pushed["original"] or pushed["component"] or "")
        if message is None:
            raise ValueError(f"the answer to {i.on!r} left no message to click on")
        custom_id = i.component
        for row_of in message.get("components") or []:
            for component in row_of.get("components") or []:
                if i.component in (component.get("label"), component.get("custom_id")):
                    custom_id = component.get("custom_id")
        return discord.push_click(message["id"], custom_id, i.values)

    def _first(self, kinds, interaction, deadline_s):
        return self.discord.record.wait_for(kinds, deadline_s, lambda e: e.get("interaction") == interaction)

    def run(self, row):
        """(passed, lines): the row's verdict and, for a failure, why."""
        if row.fault == "callback 429":
            self.discord.faults.callback_error = (429, 0, "You are being rate limited.")
        before = len(self.discord.record.events())
        try:
            interaction = self._interaction_of(row)
        except ValueError as error:
            return False, [f"  the interaction cannot be sent: {error}"]
        self.answered[row.name] = interaction
        if isinstance(row.interaction, EVENTS):
            return self._event(row, before)
        if isinstance(row.expected, NoAnswer):
            return self._no_answer(row.expected, interaction)
        return self._answer(row, interaction)

    def _event(self, row, before):
        """What the bot sent of its own after an event: a message, or nothing."""
        expected = row.expected
        deadline = EVENT_S if isinstance(expected, NoAnswer) else WINDOW_S
        end = time.monotonic() + deadline
        sent = None
        while time.monotonic() < end and sent is None:
            events = self.discord.record.events()[before:]
            if any(e["kind"] == "event_withheld" for e in events):
                withheld = next(e for e in events if e["kind"] == "event_withheld")
                names = [name for bit, name in INTENT_NAMES.items() if withheld["intents"] & bit]
                return False, self._side_by_side(expected.lines(), [
                    f"Discord withheld the event: the bot asked for none of {', '.join(names)}"])
            sent = next((e for e in events if e["kind"] in ("channel_message", "channel_message_refused",
                                                            "reaction")), None)
            time.sleep(0.02)
        came = (None if sent is None else [f"a reaction {sent['emoji']}"] if sent["kind"] == "reaction" else
                [f"refused by Discord: {sent['why']}"] if sent["kind"] == "channel_message_refused" else
                ["a message sent to the channel", f"content {sent['body'].get('content')!r}"])
        if isinstance(expected, NoAnswer):
            return (True, []) if sent is None else (False, self._side_by_side(expected.lines(), came))
        if sent is None:
            return False, self._side_by_side(expected.lines(), [f"nothing within {WINDOW_S} s"])
        if isinstance(expected, Reacts):
            if sent["kind"] == "reaction" and sent["emoji"] == expected.emoji:
                return True, []
            return False, self._side_by_side(_marked(expected.lines(), ["kind"]), came, marked=True)
        if sent["kind"] != "channel_message":
            return False, self._side_by_side(_marked(expected.lines(), ["kind"]), came, marked=True)
        content = sent["body"].get("content")
        wrong = (expected.content is not None and content != expected.content) or (
            expected.like is not None and (content is None or re.fullmatch(expected.like, content) is None))
        if wrong:
            return False, self._side_by_side(_marked(expected.lines(), ["content"]), came, marked=True)
        return True, []

    def _no_answer(self, expected, interaction):
        time.sleep(WINDOW_S)
        came = [e for e in self.discord.record.events("callback") if e.get("interaction") == interaction]
        if not came:
            return True, []
        return False, self._side_by_side(expected.lines(), _came_lines(came[0]["body"].get("type"),
                                                                      came[0]["body"].get("data"),
                                                                      came[0]["after_s"]))

    def _answer(self, row, interaction):
        expected = row.expected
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
            return False, self._side_by_side(_marked(expected.lines(), ["kind"]), came, marked=True)
        if kind == 9:
            problems = _modal_problems(expected, data)
            came = came[:1] + _modal_lines(data)
        elif kind == 8:
            names = [c.get("name") for c in data.get("choices") or []]
            problems = [] if names == expected.names else ["names"]
            came = came[:1] + [f"names {names}"]
        else:
            problems, expected, came, failed = self._message_answer(expected, interaction, kind, data, came)
            if failed:
                return False, failed
        if problems:
            return False, self._side_by_side(_marked(row.expected.lines() if kind == 5 else expected.lines(),
                                                     problems), came, marked=True)
        return True, [f"answered in {event['after_s']} s"]

    def _message_answer(self, expected, interaction, kind, data, came):
        """A message answer, or a deferral and what follows it:
        (problems, the expected answer, what came, a failure's lines)."""
        if kind == 5:
            if expected.ephemeral is not None and bool((data.get("flags") or 0) & EPHEMERAL) != expected.ephemeral:
                return [], expected, came, self._side_by_side(_marked(expected.lines(), ["ephemeral"]),
                                                              came + ["(the deferral's flags)"], marked=True)
            then = expected.then
            later = self._first((then.kind, "followup_refused"), interaction, FOLLOWUP_S)
            if later is None or later["kind"] == "followup_refused":
                said = f"refused by Discord: {later['why']}" if later else f"no {then.kind} within {FOLLOWUP_S} s"
                return [], expected, came, self._side_by_side(expected.lines(), came + ["then " + said])
            data, expected = later["body"] or {}, then
            came = came + ["then " + line for line in _came_lines(then.kind, data, None)]
        return _problems(expected, data), expected, came, None

    @staticmethod
    def _side_by_side(expected, came, marked=False):
        expected = expected if marked else ["  " + line for line in expected]
        width = max([len("  expected")] + [len(line) for line in expected])
        lines = [f"  {'  expected':<{width}} | came"]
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


def tables_of(paths):
    """The table files: each given, and each *.py of a folder given, as the
    folder holds them when the run starts."""
    found = []
    for path in paths:
        found += sorted(str(p) for p in pathlib.Path(path).glob("*.py")) if os.path.isdir(path) else [path]
    return found


def load(path):
    spec = importlib.util.spec_from_file_location(pathlib.Path(path).stem, path)
    module = importlib.util.module_from_spec(spec)
    try:
        spec.loader.exec_module(module)
    except (ValueError, TypeError) as error:
        raise SystemExit(f"command_table: {path}: {error}") from None
    cases = getattr(module, "CASES", None)
    if not isinstance(cases, list) or not all(isinstance(c, Case) for c in cases):
        raise SystemExit(f"command_table: {path}: CASES is not a list of case() rows")
    return cases


def _registered(discord, said, used):
    """Whether the bot has registered its commands: it says so, or it
    listed them and has sent nothing since, which with every command the
    rows use is soon enough, and without them a little later (so that a
    row naming a command the bot lacks fails at once, not at the bound)."""
    if re.search(r"registered \d+ command\(s\) with Discord|Discord holds the bot's \d+ command\(s\)", said):
        return True
    requests = [e for e in discord.record.events("request") if e["path"].endswith("/commands")]
    if not any(r["method"] == "GET" for r in requests):
        return False
    quiet = time.monotonic() - requests[-1]["at"]
    return quiet > (0.3 if used <= {c["name"] for c in discord.commands} else 2.0)


def main(program, paths, transport="gateway"):
    tables = tables_of(paths)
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
        if transport == "http":
            discord.post_interactions_to("127.0.0.1", HTTP_PORT)
            env.update(DISCORD_PUBLIC_KEY=discord.public_key_hex, INTERACTIONS_PORT=str(HTTP_PORT))
        bot = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            # Started once Discord holds the bot's commands.
            used = {row.interaction.command.split()[0] for _, row in rows
                    if isinstance(row.interaction, (Slash, Autocomplete, ContextMenu))}
            registered = _wait(lambda: bot.poll() is not None or _registered(discord, said(), used), START_S)
            if bot.poll() is not None or not registered:
                print(f"command_table: the bot did not start and register its commands: {said()}")
                return 1
            table = Table(discord)
            failed = 0
            earlier, runnable = set(), []
            for path, row in rows:
                why = table.check(row, earlier)
                earlier.add(row.name)
                if why:
                    failed += 1
                    print(f"FAIL {row.name} ({os.path.basename(path)})\n  the row cannot run: {why}")
                else:
                    runnable.append((path, row))
            for path, row in runnable:
                if transport == "http" and row.fault == "callback 429":
                    print(f"skip {row.name}: a callback's 429, which an answer over HTTP never meets")
                    continue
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
    arguments = sys.argv[1:]
    transport = "gateway"
    if arguments and arguments[0].startswith("--transport="):
        transport = arguments.pop(0).split("=", 1)[1]
    if len(arguments) < 2 or transport not in ("gateway", "http"):
        sys.exit("usage: command_table.py [--transport=http] PROGRAM TABLE.py...")
    local_discord.isolate()
    sys.modules["command_table"] = sys.modules[__name__]  # what the tables import
    sys.exit(main(os.path.abspath(arguments[0]), [os.path.abspath(t) for t in arguments[1:]], transport))
