"""The started bot against the local Discord, reached as it reaches Discord:
it identifies with the token file's bytes, answers /ping, closes the gateway
and exits 0 on SIGTERM (as PID 1 of a PID namespace too), and fails with one
line and exit 1, sending the token nowhere, when it cannot start.
    check_bot.py [--wrapper=COMMAND] [--slower=N] [--token=T] PROGRAM [UNITTEST-ARGS...]
--wrapper runs the bot under COMMAND (say strace or valgrind), and --slower
gives every deadline N times as long, as such a wrapper needs; the signals
go to the bot itself, which strace runs as its child. --token gives the
token to hand over in place of one made for each test.
Runs in a network namespace of its own; skipped (77) where none can be made.
"""

import argparse
import os
import pathlib
import re
import secrets
import shlex
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "local-discord"))
import local_discord  # noqa: E402

arguments = argparse.ArgumentParser()
arguments.add_argument("--wrapper", default="")
arguments.add_argument("--slower", type=float, default=1)
arguments.add_argument("--token", default="")
arguments.add_argument("program")
options, unittest_args = arguments.parse_known_args()
PROGRAM = os.path.abspath(options.program)
WRAPPER = shlex.split(options.wrapper)
DEADLINE_S = 20 * options.slower  # for what takes a second here
STOP_S = 5 * options.slower  # a stopped bot has exited by then
READY_TIMEOUT_S = 15  # the bot's own bound on a start


def make_token():
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
    return ".".join("".join(secrets.choice(alphabet) for _ in range(n)) for n in (24, 6, 38))


class Bot:
    """The program, started with its token in a file, as the unit and the
    image hand it over; as PID 1 of a new PID namespace if asked."""

    def __init__(self, scratch, token, ca, as_pid_1=False):
        token_file = pathlib.Path(scratch) / "discord-token"
        token_file.write_text(token + "\n" if token else "")
        self.stderr_path = pathlib.Path(scratch) / "stderr"
        # The caller's environment (a sanitizer's options, say), with the
        # token handed over only by the file, and the test CA as the store.
        env = {k: v for k, v in os.environ.items() if k not in ("DISCORD_TOKEN", "SSL_CERT_DIR")}
        env.update(DISCORD_TOKEN_FILE=str(token_file), SSL_CERT_FILE=str(ca))
        command = (["unshare", "--pid", "--fork"] if as_pid_1 else []) + WRAPPER + [PROGRAM]
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=stderr)
        self.pid = self.process.pid
        if as_pid_1:
            self.pid = self._child_of(self.process.pid)
        elif WRAPPER and WRAPPER[0] == "strace":
            # strace forks children of its own to probe the kernel before
            # it starts the bot: the bot is the child that runs PROGRAM.
            self.pid = self._child_of(self.process.pid, running=PROGRAM)

    @staticmethod
    def _child_of(pid, running=None):
        end = time.monotonic() + DEADLINE_S
        while time.monotonic() < end:
            for child in pathlib.Path(f"/proc/{pid}/task/{pid}/children").read_text().split():
                if running is None:
                    return int(child)
                try:
                    argv0 = pathlib.Path(f"/proc/{child}/cmdline").read_bytes().split(b"\0")[0]
                except OSError:
                    continue  # gone already
                if argv0 == os.fsencode(running):
                    return int(child)
            time.sleep(0.01)
        raise AssertionError("no bot was started")

    def wait(self, deadline_s):
        """(exit status, seconds taken, stdout, stderr); kills a bot that
        outlives the deadline and fails."""
        began = time.monotonic()
        try:
            out, _ = self.process.communicate(timeout=deadline_s)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            raise AssertionError(f"the bot was still running after {deadline_s} s: {self.stderr()}") from None
        return self.process.returncode, time.monotonic() - began, out.decode(), self.stderr()

    def wait_while_running(self, look, deadline_s):
        """What look() gives first, while the bot runs and within the
        deadline; None once the bot has exited or the deadline has passed."""
        end = time.monotonic() + deadline_s
        while time.monotonic() < end and self.process.poll() is None:
            found = look()
            if found is not None:
                return found
        return None

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


class StartedBot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pki = tempfile.TemporaryDirectory()
        cls.certificates = local_discord.make_certificates(cls.pki.name)
        cls.ca = cls.certificates["ca"][0]

    @classmethod
    def tearDownClass(cls):
        cls.pki.cleanup()

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.token = options.token or make_token()

    def tearDown(self):
        self.scratch.cleanup()

    def start(self, **options):
        bot = Bot(self.scratch.name, self.token, self.ca, **options)
        self.addCleanup(bot.stop)
        return bot

    def assertSaysOneLine(self, stderr):
        # "NAME: what: why", NAME the program's own.
        name = re.escape(os.path.basename(PROGRAM))
        self.assertRegex(stderr, rf"\A{name}: [^\n]+\n\Z", "not one line on standard error")

    def serve_until_stopped(self, as_pid_1):
        with local_discord.LocalDiscord(*self.certificates["discord"]) as discord:
            bot = self.start(as_pid_1=as_pid_1)
            identify = bot.wait_while_running(lambda: discord.record.wait_for("identify", 0.2), DEADLINE_S)
            self.assertIsNotNone(identify, f"no IDENTIFY: {bot.stderr()}")
            self.assertEqual(identify["token"], self.token, "IDENTIFY carried another token than the file's")
            for request in discord.record.events("request"):
                self.assertEqual(request["authorization"], f"Bot {self.token}", request["path"])
            discord.record.wait_for("request", DEADLINE_S, lambda e: e["path"].endswith("/commands"))

            discord.push_interaction("ping")
            callback = discord.record.wait_for("callback", DEADLINE_S)
            self.assertIsNotNone(callback, f"/ping had no answer: {bot.stderr()}")
            self.assertEqual(callback["body"]["type"], 4)  # a message in the channel
            self.assertEqual(callback["body"]["data"]["content"], "Pong!")

            os.kill(bot.pid, signal.SIGTERM)
            status, took, out, err = bot.wait(STOP_S)
            self.assertEqual(status, 0, err)
            self.assertLess(took, STOP_S)
            closed = discord.record.wait_for("gateway_close", 1)
            self.assertIsNotNone(closed, "the gateway was not closed")
            self.assertIn(closed["code"], (1000, 1001))
            self.assertNotIn(self.token, out + err)
            return discord.record.events("request")

    def test_identifies_answers_ping_and_stops_on_sigterm(self):
        requests = self.serve_until_stopped(as_pid_1=False)
        commands = [r for r in requests if r["path"].endswith("/commands")]
        self.assertTrue(commands, "the bot registered no command")
        self.assertIn('"name":"ping"', commands[0]["body"])

    def test_stops_on_sigterm_as_pid_1(self):
        self.serve_until_stopped(as_pid_1=True)

    def test_start_that_fails(self):
        """Each way a start fails: exit 1, one line, the token to no one."""
        certificates = self.certificates
        cases = [
            # (what, server's options, or None for no server, token, what the line says, deadline);
            # a refused gateway ends the start at once, not at the READY bound.
            ("Discord down", None, self.token, "cannot start the bot", DEADLINE_S),
            ("certificate for another name", {"cert": certificates["other_name"]}, self.token,
             "refused the certificate of discord.com", DEADLINE_S),
            ("self-signed certificate", {"cert": certificates["self_signed"]}, self.token,
             "refused the certificate of discord.com", DEADLINE_S),
            ("expired certificate", {"cert": certificates["expired"]}, self.token,
             "refused the certificate of discord.com", DEADLINE_S),
            ("only the gateway's certificate refused", {"cert": certificates["discord"],
                                                       "gateway_cert": certificates["other_name"]},
             self.token, "refused the certificate of gateway.discord.gg", STOP_S),
            ("empty token", {"cert": certificates["discord"]}, "", "no bot token", DEADLINE_S),
        ]
        for what, server, token, says, deadline in cases:
            with self.subTest(what):
                self.token = token
                if server is None:
                    status, _, out, err = self.start().wait(deadline)
                    events = []
                else:
                    with local_discord.LocalDiscord(*server["cert"], gateway_cert=server.get("gateway_cert")) as d:
                        status, _, out, err = self.start().wait(deadline)
                        if "refused" in says:  # recorded on the server's own thread
                            d.record.wait_for("handshake_failed", DEADLINE_S)
                        events = d.record.events()
                self.assertEqual(status, 1, err)
                self.assertSaysOneLine(err)
                self.assertIn(says, err)
                if token:
                    self.assertNotIn(token, out + err)
                # A refused peer sees no byte of a request: no token, no IDENTIFY.
                refused = [e for e in events if e["kind"] != "request" or "discord.com" in says]
                for event in refused:
                    self.assertNotIn(token or "Bot ", repr(event), f"the token reached the server: {event['kind']}")
                self.assertNotIn("identify", [e["kind"] for e in events])


if __name__ == "__main__":
    local_discord.isolate()
    unittest.main(argv=sys.argv[:1] + unittest_args, verbosity=2)
