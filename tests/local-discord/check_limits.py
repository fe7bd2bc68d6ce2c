"""The local Discord refuses what Discord refuses of an answer, each rule
a row that breaks it, with the field's path as Discord gives it in its
50035; and takes a row at each limit.
    check_limits.py
"""

import sys
import unittest

import answer_limits


def button(custom_id="b", label="Go"):
    return {"type": 2, "style": 1, "custom_id": custom_id, "label": label}


def row(*items):
    return {"type": 1, "components": list(items)}


def text_input(custom_id="what", label="What?"):
    return {"type": 4, "custom_id": custom_id, "label": label, "style": 1}


def modal(title="Form", custom_id="form", rows=None):
    return {"type": 9, "data": {"title": title, "custom_id": custom_id,
                                "components": [row(text_input())] if rows is None else rows}}


def message(**data):
    return {"type": 4, "data": dict({"content": "hi"}, **data)}


def embed(**fields):
    return dict({"title": "t"}, **fields)


def choices(*pairs):
    return {"type": 8, "data": {"choices": [{"name": n, "value": v} for n, v in pairs]}}


# (what, interaction type, callback body, the path refused, or None where taken)
ROWS = [
    ("content at 2000", 2, message(content="x" * 2000), None),
    ("content of 2001", 2, message(content="x" * 2001), "data.content"),
    ("10 embeds", 2, message(embeds=[embed()] * 10), None),
    ("11 embeds", 2, message(embeds=[embed()] * 11), "data.embeds"),
    ("an embed title of 257", 2, message(embeds=[embed(title="x" * 257)]), "data.embeds.0.title"),
    ("an embed description of 4097", 2, message(embeds=[embed(description="x" * 4097)]),
     "data.embeds.0.description"),
    ("26 embed fields", 2, message(embeds=[embed(fields=[{"name": "n", "value": "v"}] * 26)]), "data.embeds.0.fields"),
    ("an embed field's value of 1025", 2, message(embeds=[embed(fields=[{"name": "n", "value": "x" * 1025}])]),
     "data.embeds.0.fields.0.value"),
    ("an embed field with no name", 2, message(embeds=[embed(fields=[{"value": "v"}])]),
     "data.embeds.0.fields.0.name"),
    ("an embed footer of 2049", 2, message(embeds=[embed(footer={"text": "x" * 2049})]), "data.embeds.0.footer.text"),
    ("embeds of 7000 in all", 2, message(embeds=[embed(description="x" * 3500), embed(description="x" * 3500)]),
     "data.embeds"),
    ("5 rows", 2, message(components=[row(button(f"b{n}")) for n in range(5)]), None),
    ("6 rows", 2, message(components=[row(button(f"b{n}")) for n in range(6)]), "data.components"),
    ("6 buttons in a row", 2, message(components=[row(*[button(f"b{n}") for n in range(6)])]),
     "data.components.0.components"),
    ("a select beside a button", 2,
     message(components=[row(button(), {"type": 3, "custom_id": "s", "options": [{"label": "a", "value": "a"}]})]),
     "data.components.0.components"),
    ("a custom_id of 100", 2, message(components=[row(button("x" * 100))]), None),
    ("a custom_id of 101", 2, message(components=[row(button("x" * 101))]), "data.components.0.components.0.custom_id"),
    ("a button label of 81", 2, message(components=[row(button(label="x" * 81))]),
     "data.components.0.components.0.label"),
    ("a select of 26 options", 2,
     message(components=[row({"type": 3, "custom_id": "s", "options": [{"label": "a", "value": f"{n}"}
                                                                        for n in range(26)]})]),
     "data.components.0.components.0.options"),
    ("a component that is not a row", 2, message(components=[button()]), "data.components.0.type"),
    ("flags other than an answer's", 2, message(flags=1 << 1), "data.flags"),
    ("ephemeral", 2, message(flags=1 << 6), None),
    ("a modal", 2, modal(), None),
    ("a modal title of 46", 2, modal(title="x" * 46), "data.title"),
    ("a modal with no title", 2, modal(title=None), "data.title"),
    ("a modal of 6 rows", 2, modal(rows=[row(text_input(f"i{n}")) for n in range(6)]), "data.components"),
    ("a modal of no rows", 2, modal(rows=[]), "data.components"),
    ("a button in a modal", 2, modal(rows=[row(button())]), "data.components.0"),
    ("a text input label of 46", 2, modal(rows=[row(text_input(label="x" * 46))]),
     "data.components.0.components.0.label"),
    ("25 choices", 4, choices(*[(f"c{n}", f"c{n}") for n in range(25)]), None),
    ("26 choices", 4, choices(*[(f"c{n}", f"c{n}") for n in range(26)]), "data.choices"),
    ("a choice name of 101", 4, choices(("x" * 101, "v")), "data.choices.0.name"),
    ("a choice value of 101", 4, choices(("n", "x" * 101)), "data.choices.0.value"),
    ("a number choice", 4, choices(("n", 2.5)), None),
    # Which answer suits which interaction.
    ("an update answering a command", 2, {"type": 7, "data": {"content": "x"}}, "type"),
    ("choices answering a command", 2, choices(("n", "v")), "type"),
    ("a message answering an autocomplete", 4, message(), "type"),
    ("an update answering a click", 3, {"type": 7, "data": {"content": "x"}}, None),
    ("a deferred update answering a click", 3, {"type": 6}, None),
    ("a modal answering a modal", 5, modal(), "type"),
    ("a PONG answering a command", 2, {"type": 1}, "type"),
]


class Limits(unittest.TestCase):
    def test_each_rule_refused_with_its_field_and_taken_at_its_limit(self):
        for what, interaction, body, refused in ROWS:
            with self.subTest(what):
                problems = answer_limits.callback_problems(interaction, body)
                paths = [path for path, _ in problems]
                if refused is None:
                    self.assertEqual(paths, [], problems)
                else:
                    self.assertEqual(paths, [refused], problems)

    def test_the_errors_object_nests_each_path_as_discord_does(self):
        errors = answer_limits.errors_of([("data.embeds.0.title", "Must be 256 or fewer in length.")])
        self.assertEqual(errors["data"]["embeds"]["0"]["title"]["_errors"][0]["message"],
                         "Must be 256 or fewer in length.")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
