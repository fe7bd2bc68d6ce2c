"""The local Discord refuses what Discord refuses of a bot, each rule a row
that breaks it: command definitions, an answer to an interaction it did
not send (or with another token), a follow-up before the answer, and on
the gateway an IDENTIFY with another token, a shard out of range, and a
start beyond the session budget. A local Discord that took any of these
would let a bot's fault pass every test.
    check_refusals.py
"""

import socket
import sys
import tempfile
import unittest

import local_discord


class FakeConnection:
    """Where a gateway session writes: its frames, kept."""

    def __init__(self):
        self.sent = b""

    def sendall(self, data):
        self.sent += data

    def shutdown(self, how):
        pass


class Refusals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.certificates = local_discord.make_certificates(cls.scratch.name)

    def setUp(self):
        self.discord = local_discord.LocalDiscord(*self.certificates["discord"], port=0, token="the.right.token")
        self.addCleanup(self.discord.stop)

    def test_command_definitions_as_discord_checks_them(self):
        for command, refused in (
            ({"name": "ping", "description": "Pings", "type": 1}, False),
            ({"name": "Ping", "description": "Pings", "type": 1}, True),
            ({"name": "ping pong", "description": "Pings", "type": 1}, True),
            ({"name": "p" * 33, "description": "Pings", "type": 1}, True),
            ({"name": "ping", "description": "x" * 100, "type": 1}, False),
            ({"name": "ping", "description": "x" * 1000, "type": 1}, True),
            ({"name": "ping", "type": 1}, True),
            ({"name": "ping", "description": "", "type": 1}, True),
            ({"name": "Greet Someone", "description": "", "type": 2}, False),
            ({"name": "Greet", "description": "Says hi", "type": 3}, True),
            ({"name": "ping", "description": "Pings", "type": 4}, True),
        ):
            with self.subTest(command=command):
                self.assertEqual(local_discord.command_problem(command) is not None, refused,
                                 local_discord.command_problem(command))

    def pushed(self):
        self.discord.commands = [{"id": "1", "name": "ping", "description": "Pings", "type": 1}]
        interaction = self.discord.push_interaction("ping")
        return interaction, self.discord.pushed[interaction]["token"]

    def test_answers_only_to_what_it_sent_with_its_token_and_of_the_right_type(self):
        interaction, token = self.pushed()
        status, answer = self.discord._callback(f"/api/v10/interactions/{interaction}/other/callback",
                                                {"type": 4, "data": {"content": "x"}})
        self.assertEqual((status, answer["code"]), (404, 10062), "a callback with another token")
        status, answer = self.discord._callback("/api/v10/interactions/999/x/callback", {"type": 4})
        self.assertEqual((status, answer["code"]), (404, 10062), "a callback to no interaction")
        status, answer = self.discord._callback(f"/api/v10/interactions/{interaction}/{token}/callback",
                                                {"type": 7, "data": {"content": "x"}})
        self.assertEqual((status, answer["code"]), (400, 50035), "an update answering a slash command")
        status, _ = self.discord._callback(f"/api/v10/interactions/{interaction}/{token}/callback",
                                           {"type": 4, "data": {"content": "x"}})
        self.assertEqual(status, 204)
        status, answer = self.discord._callback(f"/api/v10/interactions/{interaction}/{token}/callback",
                                                {"type": 4, "data": {"content": "x"}})
        self.assertEqual((status, answer["code"]), (400, 40060), "a second answer")

    def test_a_follow_up_only_after_the_answer(self):
        _, token = self.pushed()
        status, answer = self.discord._followup("POST", token, False, {"content": "later"})
        self.assertEqual((status, answer["code"]), (404, 10015), "a follow-up before the answer")

    def identify(self, token="the.right.token", shard=(0, 1)):
        before = len(self.discord.record.events("server_close"))
        session = local_discord.GatewaySession(self.discord, FakeConnection(), {})
        session.handle({"op": 2, "d": {"token": token, "intents": 0, "shard": list(shard)}})
        closes = [e["code"] for e in self.discord.record.events("server_close")][before:]
        return closes[-1] if closes else None

    def test_identify_refused_as_discord_refuses_it(self):
        self.assertEqual(self.identify(token="another.token"), 4004)
        self.discord.shards = 2
        self.assertEqual(self.identify(shard=(2, 2)), 4010, "a shard out of range")
        self.assertEqual(self.identify(shard=(-1, 2)), 4010, "a shard out of range")
        self.discord.set_session_budget(1000, 1, 60000)
        self.assertIsNone(self.identify(shard=(0, 2)), "a start within the budget")
        self.assertEqual(self.identify(shard=(1, 2)), 4004, "a start beyond the budget")
        self.assertTrue(self.discord.record.events("identify_over_budget"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
