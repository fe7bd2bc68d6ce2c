"""The started bot answering the interactions that the local Discord posts
over HTTP, signed as Discord signs them: PING and commands answered in the
HTTP response, every bad or replayed signature refused with 401, hostile
clients bounded, settings that cannot work refused with 78, a socket that
systemd passes used and kept across a restart, and the commands registered
once per deploy.
    check_http.py [--wrapper=COMMAND] [--slower=N] PROGRAM [UNITTEST-ARGS...]
Runs in a network namespace of its own; skipped (77) where none can be made.
"""

import http.client
import json
import os
import pathlib
import re
import socket
import signal
import sys
import time
import unittest

import check_bot
from check_bot import DEADLINE_S, PERMANENT, STOP_S, local_discord

PORT = 8080
HEALTH_PORT = 8081
HTTP_STOP_S = 5  # in-flight requests answered, then exit 0


class InteractionsOverHttp(check_bot.StartedBot):
    def discord(self, **options):
        discord = super().discord(**options)
        discord.post_interactions_to("127.0.0.1", PORT)
        return discord

    def answering_bot(self, discord, **env):
        """The bot, started with discord's key and the port, answering."""
        notify = self.notify_socket()
        settings = {"DISCORD_PUBLIC_KEY": discord.public_key_hex, "INTERACTIONS_PORT": str(PORT),
                    "NOTIFY_SOCKET": notify.path}
        bot = self.start(env=dict(settings, **env))
        ready = bot.wait_while_running(lambda: notify.wait_for("READY=1", 0.2), DEADLINE_S)
        self.assertIsNotNone(ready, f"no READY=1: {bot.stderr()}")
        bot.notify = notify
        return bot

    @staticmethod
    def health(path):
        """(status, body) of a GET on the health port."""
        connection = http.client.HTTPConnection("127.0.0.1", HEALTH_PORT, timeout=5)
        try:
            connection.request("GET", path)
            answer = connection.getresponse()
            return answer.status, answer.read().decode()
        finally:
            connection.close()

    @staticmethod
    def threads(bot):
        status = pathlib.Path(f"/proc/{bot.pid}/status").read_text()
        return int(next(line.split()[1] for line in status.splitlines() if line.startswith("Threads:")))

    def assertAnswersPing(self, discord, bot):
        pushed = discord.push_interaction("ping")
        answer = discord.record.wait_for("callback", DEADLINE_S, lambda e: e["interaction"] == pushed)
        self.assertIsNotNone(answer, f"/ping had no answer{self.refusals(discord)}: {bot.stderr()}")
        self.assertEqual(answer["body"]["type"], 4)
        self.assertEqual(answer["body"]["data"]["content"], "Pong!")
        self.assertLess(answer["after_s"], local_discord.CALLBACK_WINDOW_S)

    def assertStopsInTime(self, bot):
        os.kill(bot.pid, signal.SIGTERM)
        status, took, out, err = bot.wait(HTTP_STOP_S)
        self.assertEqual(status, 0, err)
        self.assertLess(took, HTTP_STOP_S)
        self.assertNotIn(self.token, out + err)
        return err

    def test_answers_in_the_response_with_no_gateway(self):
        with self.discord() as discord:
            bot = self.answering_bot(discord, DISCORD_GATEWAY="off", WATCHDOG_USEC="2000000",
                                     HEALTH_PORT=str(HEALTH_PORT))
            self.assertEqual(discord.ping_endpoint(), (200, b'{"type":1}'))
            probes = discord.probe_signatures()
            self.assertEqual(probes, {name: 401 for name in probes}, "a bad signature was not refused")
            self.assertAnswersPing(discord, bot)
            registered = bot.wait_while_running(self.said(bot, "command(s) with Discord"), DEADLINE_S)
            self.assertTrue(registered, bot.stderr())
            requests = [e["path"] for e in discord.record.events("request")]
            self.assertNotIn("/api/v10/gateway/bot", requests)
            self.assertEqual(discord.record.events("identify"), [], "a gateway session was opened")
            self.assertIsNotNone(bot.notify.wait_for("WATCHDOG=1", 2), "the watchdog was not fed")
            self.assertEqual(self.health("/healthz")[0], 200)
            status, metrics = self.health("/metrics")
            self.assertEqual(status, 200)
            name = re.sub(r"[^A-Za-z0-9_]", "_", os.path.basename(check_bot.PROGRAM))
            self.assertIn(f'{name}_interactions_total{{outcome="answered"}} 1\n', metrics)
            self.assertIn(f'{name}_interactions_total{{outcome="refused_signature"}} {len(probes)}\n', metrics)
            self.assertIn(f"{name}_healthy 1\n", metrics)
            self.assertStopsInTime(bot)
            self.assertIsNotNone(bot.notify.wait_for("STOPPING=1", 1))

    def test_beside_the_gateway_for_the_modules_events(self):
        # The example's modules greet members: the gateway stays, for them.
        with self.discord() as discord:
            bot = self.answering_bot(discord)
            self.assertIsNotNone(discord.record.wait_for("identify", DEADLINE_S), bot.stderr())
            self.assertAnswersPing(discord, bot)
            self.assertStopsInTime(bot)

    def test_discord_out_of_reach_at_the_start(self):
        # Answering needs no REST call: it answers meanwhile, and registers
        # the commands, as the application's, once Discord is back.
        with self.discord() as discord:
            discord.outage()
            bot = self.answering_bot(discord, DISCORD_GATEWAY="off")
            self.assertEqual(discord.ping_endpoint(), (200, b'{"type":1}'))
            self.assertAnswersPing(discord, bot)
            self.assertTrue(bot.wait_while_running(self.said(bot, "cannot reach discord.com"), DEADLINE_S),
                            bot.stderr())
            discord.back()
            registered = bot.wait_while_running(self.said(bot, "registered 5 command(s) with Discord"), DEADLINE_S)
            self.assertTrue(registered, bot.stderr())
            paths = {e["path"] for e in discord.record.events("request") if e["path"].endswith("/commands")}
            self.assertEqual(paths, {f"/api/v10/applications/{local_discord.APPLICATION_ID}/commands"})
            self.assertStopsInTime(bot)

    def test_settings_that_cannot_work(self):
        key = "ab" * 32
        cases = [
            # (what, the environment, what the one line names)
            ("a key without a port", {"DISCORD_PUBLIC_KEY": key}, "INTERACTIONS_PORT"),
            ("a port without a key", {"INTERACTIONS_PORT": "8080"}, "DISCORD_PUBLIC_KEY"),
            ("a key of 63 digits", {"DISCORD_PUBLIC_KEY": key[:-1], "INTERACTIONS_PORT": "8080"},
             "DISCORD_PUBLIC_KEY"),
            ("a key not hex", {"DISCORD_PUBLIC_KEY": "zz" * 32, "INTERACTIONS_PORT": "8080"}, "DISCORD_PUBLIC_KEY"),
            ("port 0", {"DISCORD_PUBLIC_KEY": key, "INTERACTIONS_PORT": "0"}, "INTERACTIONS_PORT"),
            ("port 65536", {"DISCORD_PUBLIC_KEY": key, "INTERACTIONS_PORT": "65536"}, "INTERACTIONS_PORT"),
            ("a port of ten digits", {"DISCORD_PUBLIC_KEY": key, "INTERACTIONS_PORT": "4294975576"},
             "INTERACTIONS_PORT"),
            ("a port by name", {"DISCORD_PUBLIC_KEY": key, "INTERACTIONS_PORT": "http"}, "INTERACTIONS_PORT"),
            ("registration neither yes, no nor only", {"DISCORD_REGISTER_COMMANDS": "sometimes"},
             "DISCORD_REGISTER_COMMANDS"),
            ("a gateway neither on nor off", {"DISCORD_GATEWAY": "maybe"}, "DISCORD_GATEWAY"),
        ]
        with self.discord() as discord:
            for what, env, names in cases:
                with self.subTest(what):
                    status, _, _, err = self.start(env=env).wait(DEADLINE_S)
                    self.assertEqual(status, PERMANENT, err)
                    self.assertSaysOneLine(err)
                    self.assertIn(names, err)
            self.assertEqual(discord.record.events("request"), [], "a bot that cannot work reached Discord")

    def test_hostile_clients_cost_little_and_block_no_one(self):
        with self.discord() as discord:
            bot = self.answering_bot(discord, DISCORD_GATEWAY="off")
            threads_before = self.threads(bot)
            idle = [socket.create_connection(("127.0.0.1", PORT)) for _ in range(200)]
            slow = socket.create_connection(("127.0.0.1", PORT))
            for connection in idle + [slow]:
                self.addCleanup(connection.close)
            slow.sendall(b"POST /interactions HTTP/1.1\r\nHost: x\r\n")
            outcomes = {}

            def raw(request, *, read=True):
                with socket.create_connection(("127.0.0.1", PORT), timeout=5) as connection:
                    try:
                        connection.sendall(request)
                        return connection.recv(200).split(b"\r\n")[0] if read else b""
                    except OSError as error:
                        return repr(error).encode()

            outcomes["garbage"] = raw(os.urandom(4096) + b"\r\n\r\n")
            outcomes["a huge header"] = raw(b"POST /interactions HTTP/1.1\r\nHost: x\r\nX-Junk: " +
                                            b"a" * 100_000 + b"\r\n\r\n")
            outcomes["a body over the bound, declared"] = raw(
                b"POST /interactions HTTP/1.1\r\nHost: x\r\nX-Signature-Ed25519: 00\r\nX-Signature-Timestamp: 1\r\n"
                b"Content-Length: 10000000\r\n\r\n")
            outcomes["a body over the bound, chunked"] = raw(
                b"POST /interactions HTTP/1.1\r\nHost: x\r\nX-Signature-Ed25519: 00\r\nX-Signature-Timestamp: 1\r\n"
                b"Transfer-Encoding: chunked\r\n\r\n" + (b"10000\r\n" + b"a" * 0x10000 + b"\r\n") * 5)
            outcomes["a GET"] = raw(b"GET /interactions HTTP/1.1\r\nHost: x\r\n\r\n")
            outcomes["another path"] = raw(b"POST /admin HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
            for what, first in outcomes.items():
                with self.subTest(what):
                    self.assertNotIn(b" 200 ", first, f"{what} was taken: {first!r}")
            self.assertIn(b"431", outcomes["a huge header"])
            self.assertIn(b"413", outcomes["a body over the bound, declared"])
            # Refused before it is all read: 413, or the connection closed;
            # read whole, it would have reached the signature's 401.
            self.assertIn(outcomes["a body over the bound, chunked"], (b"", b"HTTP/1.1 413 Content Too Large"))
            self.assertIn(b"405", outcomes["a GET"])
            self.assertIn(b"404", outcomes["another path"])
            # A byte a second, and 200 idle connections: an honest request
            # is answered in time all the same.
            for _ in range(3):
                slow.sendall(b"X")
                self.assertAnswersPing(discord, bot)
            self.assertLess(self.threads(bot) - threads_before, 5, "a thread for each connection")
            self.assertStopsInTime(bot)

    def test_a_stop_answers_the_requests_under_way(self):
        with self.discord() as discord:
            bot = self.answering_bot(discord, DISCORD_GATEWAY="off")
            body = json.dumps({"id": "7000000000000000009", "application_id": local_discord.APPLICATION_ID,
                               "type": 1, "token": "late", "version": 1}).encode()
            timestamp = str(int(time.time()))
            signature = discord._signing_key.sign(timestamp.encode() + body).hex()
            with socket.create_connection(("127.0.0.1", PORT), timeout=5) as connection:
                connection.sendall(f"POST /interactions HTTP/1.1\r\nHost: bot\r\nContent-Type: application/json\r\n"
                                   f"X-Signature-Ed25519: {signature}\r\nX-Signature-Timestamp: {timestamp}\r\n"
                                   f"Content-Length: {len(body)}\r\n\r\n".encode() + body[:5])
                time.sleep(0.3)
                os.kill(bot.pid, signal.SIGTERM)
                time.sleep(0.5)
                self.assertIsNone(bot.process.poll(), "the bot ended with a request under way")
                connection.sendall(body[5:])
                answer = connection.recv(4096)
            self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer)
            self.assertTrue(answer.endswith(b'{"type":1}'), answer)
            status, _, _, err = bot.wait(HTTP_STOP_S)
            self.assertEqual(status, 0, err)

    def test_a_socket_systemd_passed_outlives_a_restart(self):
        with self.discord() as discord:
            listening = socket.create_server(("127.0.0.1", PORT))
            listening.set_inheritable(True)
            notify = self.notify_socket()
            key = discord.public_key_hex

            def start():
                # As systemd passes it: fd 3, LISTEN_FDS=1 and LISTEN_PID the bot's own.
                return self.start(env={"DISCORD_PUBLIC_KEY": key, "DISCORD_GATEWAY": "off",
                                       "NOTIFY_SOCKET": notify.path}, listen_fd=listening.fileno())

            bot = start()
            self.assertIsNotNone(bot.wait_while_running(lambda: notify.wait_for("READY=1", 0.2), DEADLINE_S),
                                 bot.stderr())
            self.assertIn("on the socket systemd passed", bot.stderr())
            self.assertAnswersPing(discord, bot)
            self.assertStopsInTime(bot)
            # Posted while no bot runs: it waits in the socket for the next.
            pushed = discord.push_interaction("ping")
            time.sleep(0.5)
            bot = start()
            answer = discord.record.wait_for("callback", DEADLINE_S, lambda e: e["interaction"] == pushed)
            self.assertIsNotNone(answer, f"the request sent during the restart was lost: {bot.stderr()}")
            self.assertStopsInTime(bot)
            listening.close()

    def test_commands_registered_once_per_deploy(self):
        def commands_requests(discord):
            return [e for e in discord.record.events("request") if e["path"].endswith("/commands")]

        with self.discord() as discord:
            # The deploy's job: registers, and exits 0.
            status, _, _, err = self.start(env={"DISCORD_REGISTER_COMMANDS": "only"}).wait(DEADLINE_S)
            self.assertEqual(status, 0, err)
            self.assertIn("registered 5 command(s) with Discord", err)
            self.assertEqual(discord.record.events("identify"), [])
            after_job = len(commands_requests(discord))
            # Its replicas: none touches the commands.
            bot = self.answering_bot(discord, DISCORD_GATEWAY="off", DISCORD_REGISTER_COMMANDS="no")
            self.assertAnswersPing(discord, bot)
            time.sleep(1.5)
            self.assertEqual(len(commands_requests(discord)), after_job, "a replica registered the commands")
            self.assertStopsInTime(bot)
            # The job again, nothing changed: Discord's list read, nothing written.
            status, _, _, err = self.start(env={"DISCORD_REGISTER_COMMANDS": "only"}).wait(DEADLINE_S)
            self.assertEqual(status, 0, err)
            self.assertIn("Discord holds the bot's 5 command(s) already", err)
            # A token Discord refuses ends the job for good.
            self.token = check_bot.make_token()
            status, _, _, err = self.start(env={"DISCORD_REGISTER_COMMANDS": "only"}).wait(DEADLINE_S)
            self.assertEqual(status, PERMANENT, err)
            self.assertNotIn(self.token, err)


# The gateway's own cases are check_bot.py's: only the helpers are shared.
for inherited in [name for name in vars(check_bot.StartedBot) if name.startswith("test_")]:
    if inherited not in vars(InteractionsOverHttp):
        setattr(InteractionsOverHttp, inherited, None)


if __name__ == "__main__":
    local_discord.isolate()
    unittest.main(argv=sys.argv[:1] + check_bot.unittest_args, verbosity=2)
