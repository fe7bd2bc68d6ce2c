"""The started bot's shards shared by several processes, against a local
Discord of 4 shards and a Redis of Debian's: two processes of 2 shards
each identify their own, every bucket's IDENTIFYs at least 5 s apart, all
4 READY, the commands registered once, an interaction on each shard
answered once, and SIGTERM closes every session with exit 0; shards of
different buckets identify together, and a stop closes 16 at once; the session
budget waited for where it resets in time and refused where it never
covers the process's shards; bad settings refused before any connection.
    check_shards.py PROGRAM [UNITTEST-ARGS...]
Needs redis-server (apt-get install redis-server). Runs in a network
namespace of its own; skipped (77) where none can be made.
"""

import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "local-discord"))
import local_discord  # noqa: E402
from check_bot import (DEADLINE_S, PERMANENT, STOP_S, Bot, NotifySocket, WithLocalDiscordCertificates,  # noqa: E402
                       make_token)

IDENTIFY_WINDOW_S = local_discord.IDENTIFY_WINDOW_S


class Redis:
    """redis-server on loopback, as a bot's processes would share one."""

    def __init__(self, directory):
        server = shutil.which("redis-server")
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.process = subprocess.Popen(
            [server, "--port", str(self.port), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
             "--dir", directory],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + DEADLINE_S
        while time.monotonic() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise AssertionError("redis-server did not listen")

    @property
    def url(self):
        return f"redis://127.0.0.1:{self.port}"

    def stop(self):
        self.process.kill()
        self.process.wait()


class SharedShards(WithLocalDiscordCertificates):
    @classmethod
    def setUpClass(cls):
        if shutil.which("redis-server") is None:
            raise AssertionError("these tests need redis-server: apt-get install redis-server")
        super().setUpClass()

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        self.token = make_token()

    def discord(self, shards, max_concurrency=1):
        discord = local_discord.LocalDiscord(*self.certificates["discord"], token=self.token)
        self.addCleanup(discord.stop)
        discord.shards, discord.max_concurrency = shards, max_concurrency
        return discord

    def redis(self):
        redis = Redis(self.scratch.name)
        self.addCleanup(redis.stop)
        return redis

    def start(self, name, **env):
        """A process of the bot, in a scratch directory of its own, with a
        notify socket."""
        directory = pathlib.Path(self.scratch.name) / name
        directory.mkdir()
        notify = NotifySocket(str(directory))
        self.addCleanup(notify.close)
        bot = Bot(str(directory), self.token, self.ca, env=dict(env, NOTIFY_SOCKET=notify.path))
        self.addCleanup(bot.stop)
        bot.notify = notify
        return bot

    def test_two_processes_share_four_shards(self):
        # One bucket (max_concurrency 1): every IDENTIFY of both processes
        # is in it, and must be 5 s from the one before.
        discord = self.discord(shards=4)
        redis = self.redis()
        bots = [self.start(f"cluster{n}", DISCORD_SHARDS="4", DISCORD_CLUSTERS="2", DISCORD_CLUSTER_ID=str(n),
                           DISCORD_IDENTIFY_LOCK=redis.url) for n in (0, 1)]
        for n, bot in enumerate(bots):
            ready = bot.wait_while_running(lambda bot=bot: bot.notify.wait_for("READY=1", 0.2), 6 * DEADLINE_S)
            self.assertIsNotNone(ready, f"process {n}: no READY=1: {bot.stderr()}")
            self.assertIn(f"2 of this process's 2 shards of 4", ready)

        identified = discord.record.events("identify")
        self.assertEqual(sorted(e["shard"][0] for e in identified), [0, 1, 2, 3], identified)
        self.assertEqual({tuple(e["shard"]) for e in identified}, {(s, 4) for s in range(4)})
        times = sorted(e["at"] for e in identified)
        gaps = [round(b - a, 2) for a, b in zip(times, times[1:])]
        # As received: DPP spaces its own shards 5 s apart by its clock, and
        # each arrives some milliseconds after it was sent.
        self.assertTrue(all(gap >= IDENTIFY_WINDOW_S - 0.1 for gap in gaps), f"IDENTIFYs in one bucket {gaps} s apart")
        # Each process its own shards: shard s in process s % 2, told apart
        # by the order in which the lock let them in.
        first = min(identified, key=lambda e: e["at"])["shard"][0] % 2
        self.assertEqual([e["shard"][0] % 2 for e in sorted(identified, key=lambda e: e["at"])],
                         [first, first, 1 - first, 1 - first])

        # The commands, once: one list and a write for each, from process 0.
        commands = [r for r in discord.record.events("request") if r["path"].endswith("/commands")]
        self.assertEqual(sorted(r["method"] for r in commands), ["GET"] + ["POST"] * len(discord.commands), commands)
        self.assertNotIn("command", bots[1].stderr())

        for shard in range(4):
            before = len(discord.record.events("callback"))
            pushed = discord.push_interaction("ping", shard=shard)
            answered = discord.record.wait_for("callback", DEADLINE_S, lambda e: e.get("interaction") == pushed)
            self.assertIsNotNone(answered, f"/ping on shard {shard} had no answer")
            time.sleep(0.5)  # a second answer, if one comes
            self.assertEqual(len(discord.record.events("callback")), before + 1, f"shard {shard}: answered twice")

        for bot in bots:
            os.kill(bot.pid, signal.SIGTERM)
        for n, bot in enumerate(bots):
            status, took, out, err = bot.wait(STOP_S)
            self.assertEqual(status, 0, f"process {n}: {err}")
            self.assertNotIn(self.token, out + err)
        closes = [e["code"] for e in discord.record.events("gateway_close")]
        self.assertEqual(sorted(closes), [1000] * 4, "each of the 4 sessions closed")

    def test_buckets_identify_together(self):
        # 4 shards in 2 buckets: the buckets at once, each bucket's second
        # shard 5 s after its first, as Discord receives them; 16 in 16
        # buckets, all at once. Every session answers, and a stop closes
        # them all with 1000.
        for shards, max_concurrency in ((4, 2), (16, 16)):
            with self.subTest(shards=shards, max_concurrency=max_concurrency):
                discord = self.discord(shards=shards, max_concurrency=max_concurrency)
                try:
                    self.check_buckets(discord, self.start(f"buckets{shards}"), shards, max_concurrency)
                finally:
                    discord.stop()

    def check_buckets(self, discord, bot, shards, max_concurrency):
        ready = bot.wait_while_running(lambda: bot.notify.wait_for("READY=1", 0.2), 3 * DEADLINE_S)
        self.assertIsNotNone(ready, bot.stderr())
        identified = discord.record.events("identify")
        self.assertEqual(sorted(e["shard"][0] for e in identified), list(range(shards)), identified)
        began = min(e["at"] for e in identified)
        for bucket in range(max_concurrency):
            times = sorted(e["at"] for e in identified if e["bucket"] == bucket)
            gaps = [round(b - a, 2) for a, b in zip(times, times[1:])]
            self.assertTrue(all(gap > IDENTIFY_WINDOW_S for gap in gaps), f"bucket {bucket}: {gaps} s apart")
            # Its first shard with the others', not a round later: a start
            # slowed by a busy machine still comes before the next round.
            self.assertLess(times[0] - began, IDENTIFY_WINDOW_S, f"bucket {bucket} waited")
        for shard in range(shards):
            pushed = discord.push_interaction("ping", shard=shard)
            answered = discord.record.wait_for("callback", DEADLINE_S, lambda e: e.get("interaction") == pushed)
            self.assertIsNotNone(answered, f"/ping on shard {shard} had no answer")
        os.kill(bot.pid, signal.SIGTERM)
        status, _, _, err = bot.wait(STOP_S)
        self.assertEqual(status, 0, err)
        closes = [e["code"] for e in discord.record.events("gateway_close")]
        self.assertEqual(closes, [1000] * shards, f"each of the {shards} sessions closed: {err}")

    def test_session_budget(self):
        # Too few starts left for 2 shards, the budget reset in 3 s: waited
        # for, then both identify.
        discord = self.discord(shards=2)
        discord.set_session_budget(1000, 1, 3000)
        bot = self.start("waits", DISCORD_SHARDS="2")
        ready = bot.wait_while_running(lambda: bot.notify.wait_for("READY=1", 0.2), 4 * DEADLINE_S)
        self.assertIsNotNone(ready, bot.stderr())
        # The wait said is the reset as Discord gave it when the bot asked,
        # and a second more, whenever the bot came to ask.
        asked = [e for e in discord.record.events("session_start_limit") if e["remaining"] < 2]
        self.assertTrue(asked, "the bot never asked for the budget it waited on")
        wait_s = -(-(asked[0]["reset_after"] + 1000) // 1000)
        self.assertIn(f"waiting {wait_s} s for the reset", bot.stderr())
        self.assertFalse(discord.record.events("identify_over_budget"))
        os.kill(bot.pid, signal.SIGTERM)
        self.assertEqual(bot.wait(STOP_S)[0], 0)
        discord.stop()

        # A budget that never covers them: refused for good, with no IDENTIFY.
        discord = self.discord(shards=2)
        discord.set_session_budget(1, 1, 3000)
        bot = self.start("never", DISCORD_SHARDS="2")
        status, _, _, err = bot.wait(DEADLINE_S)
        self.assertEqual(status, PERMANENT, err)
        self.assertIn("session starts a day, fewer than this process's 2 shards", err)
        self.assertFalse(discord.record.events("identify"))

    def test_bad_settings_are_refused_before_any_connection(self):
        discord = self.discord(shards=4)
        lock = {"DISCORD_IDENTIFY_LOCK": "redis://127.0.0.1:1"}
        for env, named in (
            ({"DISCORD_SHARDS": "four"}, "DISCORD_SHARDS is 'four'"),
            ({"DISCORD_SHARDS": "-1"}, "DISCORD_SHARDS is '-1'"),
            ({"DISCORD_SHARDS": "0"}, "DISCORD_SHARDS is '0'"),
            ({"DISCORD_SHARDS": "4", "DISCORD_CLUSTERS": "2", "DISCORD_CLUSTER_ID": " 1", **lock},
             "DISCORD_CLUSTER_ID is ' 1'"),
            ({"DISCORD_SHARDS": "4", "DISCORD_CLUSTERS": "2", "DISCORD_CLUSTER_ID": "2", **lock},
             "DISCORD_CLUSTER_ID is 2, not below DISCORD_CLUSTERS (2)"),
            ({"DISCORD_CLUSTER_ID": "1"}, "DISCORD_CLUSTER_ID is 1, not below DISCORD_CLUSTERS (1)"),
            ({"DISCORD_CLUSTERS": "2", **lock}, "DISCORD_CLUSTERS is 2 but DISCORD_SHARDS is not set"),
            ({"DISCORD_SHARDS": "4", "DISCORD_CLUSTERS": "5", **lock}, "DISCORD_CLUSTERS is 5, more than"),
            ({"DISCORD_SHARDS": "4", "DISCORD_CLUSTERS": "2"}, "DISCORD_IDENTIFY_LOCK is not set"),
            ({"DISCORD_SHARDS": "4", "DISCORD_IDENTIFY_LOCK": "http://redis:6379"}, "DISCORD_IDENTIFY_LOCK is"),
            ({"HEALTH_PORT": "http"}, "HEALTH_PORT is 'http'"),
        ):
            with self.subTest(env=env):
                bot = self.start(f"bad{len(os.listdir(self.scratch.name))}", **env)
                status, _, _, err = bot.wait(DEADLINE_S)
                self.assertEqual(status, PERMANENT, err)
                self.assertRegex(err, r"\A[^\n]+\n\Z", "not one line")
                self.assertIn(named, err)
                self.assertIn("failed for good", "".join(bot.notify.received()))
        self.assertEqual(discord.record.events("request"), [], "a bad setting let the bot reach Discord")
        self.assertEqual(discord.record.events("gateway_connect"), [])


if __name__ == "__main__":
    local_discord.isolate()
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
