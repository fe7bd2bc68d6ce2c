"""The started bot against the local Discord, reached as it reaches Discord:
it identifies with the token file's bytes, answers /ping, closes the gateway
and exits 0 on SIGTERM (as PID 1 of a PID namespace too), and fails with one
line and exit 1, sending the token nowhere, when it cannot start, or 78
when no restart would mend it. Once connected, it lives through what
Discord does wrong: a dead connection, an outage, a 429, and stops on
time in any of them; it tells the service manager over the notify socket,
and the journal each line's priority.
    check_bot.py [--wrapper=COMMAND] [--slower=N] [--token=T] PROGRAM [UNITTEST-ARGS...]
--wrapper runs the bot under COMMAND (say strace or valgrind), and --slower
gives every deadline N times as long, as such a wrapper needs; the signals
go to the bot itself, which strace runs as its child. --token gives the
token to hand over in place of one made for each test.
Runs in a network namespace of its own; skipped (77) where none can be made.
"""

import argparse
import json
import os
import pathlib
import re
import secrets
import shlex
import signal
import socket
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
PERMANENT = 78  # EX_CONFIG: a failure that no restart mends
PRIVILEGED_INTENTS = 1 << 1 | 1 << 8 | 1 << 15  # GUILD_MEMBERS, GUILD_PRESENCES, MESSAGE_CONTENT


class NotifySocket:
    """A service manager's notify socket: what the bot sends to it."""

    def __init__(self, directory):
        self.path = tempfile.mktemp(prefix="notify.", dir=directory)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        self.socket.settimeout(0.2)
        self.messages = []
        self.times = []  # when each message came

    def wait_for(self, field, deadline_s):
        """The first message with the line FIELD, within the deadline."""
        end = time.monotonic() + deadline_s
        while True:
            for message in self.messages:
                if field in message.split("\n"):
                    return message
            try:
                self.messages.append(self.socket.recv(4096, 0 if time.monotonic() < end else socket.MSG_DONTWAIT)
                                     .decode())
                self.times.append(time.monotonic())
                continue
            except (socket.timeout, BlockingIOError):
                pass
            if time.monotonic() >= end:
                return None

    def received(self):
        """Every message so far, those still queued too."""
        self.wait_for("", 0)
        return self.messages

    def times_of(self, field):
        """When each message with the line FIELD came, those queued too."""
        self.received()
        return [t for t, m in zip(self.times, self.messages) if field in m.split("\n")]

    def close(self):
        self.socket.close()


def make_token():
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
    return ".".join("".join(secrets.choice(alphabet) for _ in range(n)) for n in (24, 6, 38))


class Bot:
    """The program, started with its token in a file, as the unit and the
    image hand it over; as PID 1 of a new PID namespace if asked; with a
    listening socket passed as systemd passes one (fd 3, LISTEN_FDS=1,
    LISTEN_PID its own) if listen_fd is given."""

    def __init__(self, scratch, token, ca, as_pid_1=False, env=None, listen_fd=None):
        token_file = pathlib.Path(scratch) / "discord-token"
        token_file.write_text(token + "\n" if token else "")
        self.stderr_path = pathlib.Path(scratch) / "stderr"
        # The caller's environment (a sanitizer's options, say), with the
        # token handed over only by the file, and the test CA as the store.
        extra_env = env
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISCORD_TOKEN", "SSL_CERT_DIR", "NOTIFY_SOCKET", "JOURNAL_STREAM", "WATCHDOG_USEC")}
        env = dict(env, DISCORD_TOKEN_FILE=str(token_file), SSL_CERT_FILE=str(ca), **(extra_env or {}))
        # --kill-child: a bot whose test failed goes with its unshare.
        command = (["unshare", "--pid", "--fork", "--kill-child"] if as_pid_1 else []) + WRAPPER + [PROGRAM]
        passed = {}
        if listen_fd is not None:
            command = ["sh", "-c", 'LISTEN_PID=$$ LISTEN_FDS=1 exec "$@" 3<&4 4<&-', "sh"] + command
            passed = dict(pass_fds=(4,), preexec_fn=lambda: os.dup2(listen_fd, 4))
        with open(self.stderr_path, "wb") as stderr:
            self.process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=stderr, **passed)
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
            if self.pid != self.process.pid:
                try:
                    os.kill(self.pid, signal.SIGKILL)  # the bot itself, not only what runs it
                except ProcessLookupError:
                    pass
            self.process.kill()
            self.process.wait()


class WithLocalDiscordCertificates(unittest.TestCase):
    """The local Discord's certificates and test CA, made once for a class's tests."""

    @classmethod
    def setUpClass(cls):
        cls.pki = tempfile.TemporaryDirectory()
        cls.certificates = local_discord.make_certificates(cls.pki.name)
        cls.ca = cls.certificates["ca"][0]

    @classmethod
    def tearDownClass(cls):
        cls.pki.cleanup()


class StartedBot(WithLocalDiscordCertificates):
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

    def discord(self, **options):
        """The local Discord, as strict about the token as Discord."""
        return local_discord.LocalDiscord(*self.certificates["discord"], token=self.token, **options)

    def notify_socket(self):
        notify = NotifySocket(self.scratch.name)
        self.addCleanup(notify.close)
        return notify

    def serve_until_stopped(self, as_pid_1):
        notify = self.notify_socket()
        with self.discord() as discord:
            bot = self.start(as_pid_1=as_pid_1, env={"NOTIFY_SOCKET": notify.path})
            identify = bot.wait_while_running(lambda: discord.record.wait_for("identify", 0.2), DEADLINE_S)
            self.assertIsNotNone(identify, f"no IDENTIFY: {bot.stderr()}")
            self.assertEqual(identify["token"], self.token, "IDENTIFY carried another token than the file's")
            # Interactions need no intents; events ask for theirs, and none
            # that Discord holds privileged unless the bot is given one.
            self.assertEqual(identify["intents"] & PRIVILEGED_INTENTS, 0, "a privileged intent asked for")
            self.assertIsNotNone(notify.wait_for("READY=1", DEADLINE_S), f"no READY=1: {notify.messages}")
            for request in discord.record.events("request"):
                self.assertEqual(request["authorization"], f"Bot {self.token}", request["path"])
            discord.record.wait_for("request", DEADLINE_S,
                                    lambda e: e["path"].endswith("/commands") and e["method"] != "GET")

            # A write to a connection that Discord has dropped fails, and
            # does not kill: SIGPIPE is ignored.
            status = pathlib.Path(f"/proc/{bot.pid}/status").read_text()
            ignored = int(re.search(r"^SigIgn:\s*([0-9a-f]+)$", status, re.M).group(1), 16)
            self.assertTrue(ignored & (1 << (signal.SIGPIPE - 1)), "SIGPIPE is not ignored")

            discord.push_interaction("ping")
            callback = discord.record.wait_for("callback", DEADLINE_S)
            self.assertIsNotNone(callback, f"/ping had no answer{self.refusals(discord)}: {bot.stderr()}")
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
            self.assertEqual(out, "작동함", "the self-test's bytes, alone")
            self.assertIsNotNone(notify.wait_for("STOPPING=1", 1), f"no STOPPING=1: {notify.messages}")
            return discord.record.events("request")

    def test_identifies_answers_ping_and_stops_on_sigterm(self):
        requests = self.serve_until_stopped(as_pid_1=False)
        writes = [r for r in requests if r["path"].endswith("/commands") and r["method"] != "GET"]
        self.assertTrue(writes, "the bot registered no command")
        self.assertEqual(json.loads(writes[0]["body"])["name"], "ping")

    def test_stops_on_sigterm_as_pid_1(self):
        self.serve_until_stopped(as_pid_1=True)

    def test_start_that_fails(self):
        """Each way a start fails for good: exit 1, or 78 where no restart
        mends it; one line; the token to no one."""
        certificates = self.certificates
        good = self.token
        cases = [
            # (what, server's options, or None for no server, token, exit status, what the line says,
            # deadline); a refused gateway ends the start at once, not at the READY bound.
            ("certificate for another name", {"cert": certificates["other_name"]}, good, 1,
             "refused the certificate of discord.com", DEADLINE_S),
            ("self-signed certificate", {"cert": certificates["self_signed"]}, good, 1,
             "refused the certificate of discord.com", DEADLINE_S),
            ("expired certificate", {"cert": certificates["expired"]}, good, 1,
             "refused the certificate of discord.com", DEADLINE_S),
            ("only the gateway's certificate refused", {"cert": certificates["discord"],
                                                       "gateway_cert": certificates["other_name"]},
             good, 1, "refused the certificate of gateway.discord.gg", STOP_S),
            ("empty token", {"cert": certificates["discord"]}, "", PERMANENT,
             "no bot token: set DISCORD_TOKEN_FILE to a file that holds it (or DISCORD_TOKEN", DEADLINE_S),
            ("token Discord refuses (401)", {"cert": certificates["discord"], "token": good}, make_token(),
             PERMANENT, "401", DEADLINE_S),
            ("token with a space in it", {"cert": certificates["discord"]}, good[:10] + " " + good[10:],
             PERMANENT, "whitespace or a control character", DEADLINE_S),
        ]
        for what, server, token, expected, says, deadline in cases:
            with self.subTest(what):
                self.token = token
                with local_discord.LocalDiscord(*server["cert"], gateway_cert=server.get("gateway_cert"),
                                                token=server.get("token")) as d:
                    status, _, out, err = self.start().wait(deadline)
                    if "refused" in says:  # recorded on the server's own thread
                        d.record.wait_for("handshake_failed", DEADLINE_S)
                    events = d.record.events()
                self.assertEqual(status, expected, err)
                self.assertSaysOneLine(err)
                self.assertIn(says, err)
                if token:
                    self.assertNotIn(token, out + err)
                # A refused peer sees no byte of a request: no token, no IDENTIFY.
                refused = [e for e in events if e["kind"] != "request" or "discord.com" in says]
                if expected == PERMANENT:
                    refused = []
                for event in refused:
                    self.assertNotIn(token or "Bot ", repr(event), f"the token reached the server: {event['kind']}")
                self.assertNotIn("identify", [e["kind"] for e in events])


    def connected_bot(self, discord, **env):
        """The bot, started against discord and connected."""
        notify = self.notify_socket()
        bot = self.start(env=dict(env, NOTIFY_SOCKET=notify.path))
        ready = bot.wait_while_running(lambda: notify.wait_for("READY=1", 0.2), DEADLINE_S)
        self.assertIsNotNone(ready, f"no READY=1: {bot.stderr()}")
        bot.notify = notify
        return bot

    @staticmethod
    def said(bot, text):
        """A look for wait_while_running: whether the bot has said text."""
        return lambda: True if text in bot.stderr() else None

    @staticmethod
    def refusals(discord):
        """What Discord refused of the bot's answers and commands, said."""
        said = [f"{e['why']}" + (f" (answered after {e['after_s']} s; Discord gives "
                                 f"{local_discord.CALLBACK_WINDOW_S} s)" if e.get("after_s") else "")
                for e in discord.record.events("callback_refused")]
        said += [f"commands refused: {e['problems']}" for e in discord.record.events("commands_refused")]
        return f" ({'; '.join(said)})" if said else ""

    def assertAnswersPing(self, discord, bot):
        # Discord sends a command once it holds it: after an outage, the
        # bot may still be registering its commands.
        held = bot.wait_while_running(lambda: True if any(c["name"] == "ping" for c in discord.commands) else None,
                                      DEADLINE_S)
        self.assertTrue(held, f"Discord holds no /ping: {[c['name'] for c in discord.commands]}: {bot.stderr()}")
        before = len(discord.record.events("callback"))
        discord.push_interaction("ping")
        answered = discord.record.wait_for("callback", DEADLINE_S,
                                           lambda e: len(discord.record.events("callback")) > before)
        self.assertIsNotNone(answered, f"/ping had no answer{self.refusals(discord)}: {bot.stderr()}")

    def assertStopsWithin(self, bot, bound_s, stop=signal.SIGTERM):
        os.kill(bot.pid, stop)
        status, took, out, err = bot.wait(bound_s)
        self.assertEqual(status, 0, err)
        self.assertLess(took, bound_s)
        self.assertNotIn(self.token, out + err)
        return err

    def test_discord_down_at_the_start(self):
        """Discord out of reach as the bot starts: one line, a status that
        says so, tries again less and less often, and connects once Discord
        answers; a stop while it waits is at once."""
        for comes_back in (False, True):
            with self.subTest(comes_back=comes_back):
                notify = self.notify_socket()
                bot = self.start(env={"NOTIFY_SOCKET": notify.path})
                waiting = bot.wait_while_running(lambda: notify.wait_for(
                    "STATUS=waiting for Discord: " + self.waiting_reason(notify), 0.2), DEADLINE_S)
                self.assertIsNotNone(waiting, f"no waiting status: {notify.messages} {bot.stderr()}")
                if comes_back:
                    with self.discord() as discord:
                        ready = bot.wait_while_running(lambda: notify.wait_for("READY=1", 0.2), DEADLINE_S)
                        self.assertIsNotNone(ready, f"no READY once Discord answered: {bot.stderr()}")
                        self.assertAnswersPing(discord, bot)
                        err = self.assertStopsWithin(bot, STOP_S)
                else:
                    time.sleep(3)  # a try or two more
                    err = self.assertStopsWithin(bot, STOP_S)
                self.assertEqual(err.count("cannot connect to Discord"), 1, err)

    @staticmethod
    def waiting_reason(notify):
        """The reason in the first waiting status, to wait for that one."""
        for message in notify.messages:
            for line in message.split("\n"):
                if line.startswith("STATUS=waiting for Discord: "):
                    return line[len("STATUS=waiting for Discord: "):]
        return ""

    def test_close_codes_that_no_reconnect_mends(self):
        """A token revoked, or shards or intents refused, while connected:
        exit 78 at once with one line that says what to fix, and no storm
        of IDENTIFYs."""
        for code, says in ((4004, "token was refused"), (4013, "intents"), (4014, "intents")):
            with self.subTest(code=code), self.discord() as discord:
                discord.faults.close_after_ready = code
                notify = self.notify_socket()
                bot = self.start(env={"NOTIFY_SOCKET": notify.path})
                status, _, out, err = bot.wait(DEADLINE_S)
                self.assertEqual(status, PERMANENT, err)
                self.assertRegex(err, rf"stopping: Discord closed the gateway with {code}: .*{says}")
                self.assertLessEqual(len(discord.record.events("identify")) + len(discord.record.events("resume")), 2)
                self.assertTrue(any("STATUS=failed for good" in m for m in notify.received()), notify.messages)

    def test_what_discord_does_routinely(self):
        """A close 4000 and op 7 (reconnect): resumed, with one calm line;
        op 9 (invalid session): a new session. The bot answers after each."""
        cases = [
            # (what, how, what the bot says, gateway events after READY)
            ("close 4000", {"close_after_ready": 4000},
             "Discord closed the gateway session with 4000; reconnecting", "resume"),
            ("op 7", {"after_ready": [(7, None)]}, "Discord asked for a reconnect (op 7); reconnecting", "resume"),
            ("op 9", {"after_ready": [(9, False)]}, None, "identify"),
        ]
        for what, faults, says, then in cases:
            with self.subTest(what), self.discord() as discord:
                for name, value in faults.items():
                    setattr(discord.faults, name, value)
                bot = self.connected_bot(discord)
                # A new session is pushed to once its READY is sent.
                then_event, wanted = ("ready", 2) if then == "identify" else (then, 1)
                again = bot.wait_while_running(
                    lambda: True if len(discord.record.events(then_event)) >= wanted else None, DEADLINE_S)
                self.assertTrue(again, f"no {then} after {what}: {bot.stderr()}")
                if then == "resume":
                    self.assertTrue(bot.wait_while_running(self.said(bot, "resumed the gateway session"), DEADLINE_S),
                                    bot.stderr())
                self.assertAnswersPing(discord, bot)
                err = self.assertStopsWithin(bot, STOP_S)
                if says:
                    self.assertIn(says, err)
                self.assertNotIn("OOF", err)
                self.assertNotIn("lost the connection", err)

    def test_a_dead_connection_is_resumed(self):
        """Heartbeats left unacknowledged, the socket open, or the peer
        frozen: the bot drops the connection once the next heartbeat is
        due, resumes the session once Discord answers, and answers again."""
        for fault in ("heartbeats unacknowledged", "frozen peer"):
            with self.subTest(fault), self.discord() as discord:
                discord.faults.heartbeat_interval_ms = 1000
                bot = self.connected_bot(discord)
                if fault == "frozen peer":
                    discord.freeze()
                    noticed = bot.wait_while_running(self.said(bot, "no heartbeat ACK"), DEADLINE_S)
                    self.assertTrue(noticed, f"a frozen peer was not noticed: {bot.stderr()}")
                    discord.thaw()
                else:
                    discord.faults.withhold_acks = True
                resumed = bot.wait_while_running(lambda: discord.record.wait_for("resume", 0.2), DEADLINE_S)
                self.assertIsNotNone(resumed, f"a dead connection was not resumed: {bot.stderr()}")
                discord.faults.withhold_acks = False
                self.assertEqual(resumed["token"], self.token)
                self.assertEqual(len(discord.record.events("identify")), 1, "a new session, not a resumed one")
                self.assertTrue(bot.wait_while_running(self.said(bot, "resumed the gateway session"), DEADLINE_S))
                self.assertAnswersPing(discord, bot)
                err = self.assertStopsWithin(bot, STOP_S)
                self.assertIn("no heartbeat ACK from Discord's gateway", err)

    def test_ready_late_or_never(self):
        """A READY that never comes is given up after 15 s, and a new
        session tried; one that takes a second is waited for; once
        connected, the bot stays so past that bound."""
        with self.discord() as discord:
            discord.faults.ready_delays = [None, 1.0]
            notify = self.notify_socket()
            bot = self.start(env={"NOTIFY_SOCKET": notify.path})
            first = bot.wait_while_running(lambda: discord.record.wait_for("identify", 0.2), DEADLINE_S)
            self.assertIsNotNone(first, f"no IDENTIFY: {bot.stderr()}")
            again = bot.wait_while_running(
                lambda: discord.record.wait_for("identify", 0.2, lambda e: e is not first), 25)
            self.assertIsNotNone(again, f"no second IDENTIFY after a READY withheld: {bot.stderr()}")
            self.assertGreaterEqual(again["at"] - first["at"], 14, "READY was given up too soon")
            self.assertLessEqual(again["at"] - first["at"], 22, "READY was waited for past its 15 s bound")
            ready = bot.wait_while_running(lambda: notify.wait_for("READY=1", 0.2), DEADLINE_S)
            self.assertIsNotNone(ready, f"a READY after 1 s was not waited for: {bot.stderr()}")
            self.assertIn("no READY from Discord's gateway within 15 s", bot.stderr())
            # Connected for longer than a start may take: still the one session.
            time.sleep(16)
            self.assertIsNone(bot.process.poll(), f"the bot ended while connected: {bot.stderr()}")
            self.assertEqual(len(discord.record.events("identify")), 2, bot.stderr())
            self.assertAnswersPing(discord, bot)
            self.assertStopsWithin(bot, STOP_S)

    def test_an_outage(self):
        """Discord out of reach after READY: one line, not one per try; a
        stop in it is as quick as any; and after it the session resumes."""
        for stop_in_outage in (True, False):
            with self.subTest(stop_in_outage=stop_in_outage), self.discord() as discord:
                bot = self.connected_bot(discord)
                discord.outage()
                # DPP tries again every 5 s: two tries, and one line.
                time.sleep(6 if stop_in_outage else 1)
                if not stop_in_outage:
                    discord.back()
                    resumed = bot.wait_while_running(lambda: discord.record.wait_for("resume", 0.2), DEADLINE_S)
                    self.assertIsNotNone(resumed, f"no RESUME after the outage: {bot.stderr()}")
                    self.assertTrue(bot.wait_while_running(self.said(bot, "resumed the gateway session"), DEADLINE_S))
                    self.assertAnswersPing(discord, bot)
                err = self.assertStopsWithin(bot, STOP_S)
                self.assertEqual(err.count("lost the connection to Discord's gateway"), 1, err)
                self.assertIn("cannot reach gateway.discord.gg: Connection refused", err)
                self.assertNotIn("SSL_connect error", err)

    def test_commands_are_registered_for_sure(self):
        """The bot sends only what Discord does not hold as it is, and
        touches no other command; a 429 is tried again after retry_after;
        a refusal ends the bot, which would answer nothing."""
        other = {"id": "4000000000000000001", "application_id": local_discord.APPLICATION_ID, "version": "1",
                 "type": 1, "name": "other", "description": "another program's"}

        def commands_requests(discord):
            return [(e["method"], json.loads(e["body"] or "null"))
                    for e in discord.record.events("request") if e["path"].endswith("/commands")]

        def served(discord, said):
            """The commands requests of one run of the bot."""
            before = len(commands_requests(discord))
            bot = self.connected_bot(discord)
            done = bot.wait_while_running(self.said(bot, said), DEADLINE_S)
            self.assertTrue(done, f"not said '{said}'{self.refusals(discord)}: {bot.stderr()}")
            self.assertAnswersPing(discord, bot)
            self.assertStopsWithin(bot, STOP_S)
            self.last_bot_stderr = bot.stderr()
            return commands_requests(discord)[before:]

        with self.discord() as discord:
            discord.commands = [dict(other)]
            discord.faults.commands_429 = 2
            # The first command's request dropped unanswered: not taken as done.
            discord.faults.commands_dropped = [False, False, False, True]
            requests = served(discord, " command(s) with Discord")
            sent = [command["name"] for method, command in requests if method == "POST"]
            self.assertEqual([method for method, _ in requests], ["GET"] * 3 + ["POST"] * len(sent),
                             "two 429s, the list, then each command, the first twice")
            self.assertEqual(sent[0], sent[1], "a request that got no answer was not sent again")
            sent = sent[1:]
            self.assertIn("ping", sent)
            self.assertIn(f"registered {len(sent)} command(s) with Discord", self.last_bot_stderr)
            self.assertEqual(sorted(c["name"] for c in discord.commands), sorted(["other"] + sent))
            self.assertIn(other, discord.commands, "another command was touched")

            # Started again with nothing changed: nothing is written.
            requests = served(discord, f"Discord holds the bot's {len(sent)} command(s) already")
            self.assertEqual([method for method, _ in requests], ["GET"])

            # Discord holds another description: that command is sent again.
            ping = next(c for c in discord.commands if c["name"] == "ping")
            described, ping["description"] = ping["description"], "stale"
            requests = served(discord, "registered 1 command(s) with Discord")
            self.assertEqual([(method, sent and sent["name"]) for method, sent in requests],
                             [("GET", None), ("POST", "ping")])
            self.assertEqual(next(c for c in discord.commands if c["name"] == "ping")["description"], described)
            self.assertIn(other, discord.commands, "another command was touched")
        with self.discord() as discord:
            # A failure of Discord's own is passing: tried again, not for good.
            discord.faults.commands_500 = 1
            requests = served(discord, " command(s) with Discord")
            self.assertRegex(self.last_bot_stderr, r"Discord did not take the commands: HTTP 500.*; trying again in 2 s")
            self.assertEqual(len([m for m, _ in requests if m == "POST"]), len(discord.commands) + 1)
        with self.discord() as discord:
            # Discord's reason is said, and a token it echoes is not.
            discord.faults.commands_error = (400, 50035, "Invalid Form Body: {authorization}")
            notify = self.notify_socket()
            bot = self.start(env={"NOTIFY_SOCKET": notify.path})
            status, _, out, err = bot.wait(DEADLINE_S)
            self.assertEqual(status, PERMANENT, err)
            self.assertIn("Discord did not take the commands: HTTP 400, error 50035: Invalid Form Body: Bot <token>",
                          err)
            told = "\n".join(notify.received())
            self.assertIn("STATUS=failed for good: Discord did not take the commands", told)
            self.assertIn("Bot <token>", told)
            self.assertNotIn(self.token, out + err + told)

    def test_journal_lines_have_priorities(self):
        """Where standard error is the journal, each line starts with its
        priority, so that journalctl -p shows the errors."""
        stream = pathlib.Path(self.scratch.name) / "stderr"
        stream.touch()
        where = os.stat(stream)
        with self.discord() as discord:
            discord.faults.close_after_ready = 4004
            bot = self.start(env={"JOURNAL_STREAM": f"{where.st_dev}:{where.st_ino}"})
            status, _, out, err = bot.wait(DEADLINE_S)
        self.assertEqual(status, PERMANENT, err)
        lines = err.splitlines()
        self.assertTrue(lines and all(re.match(r"<[0-7]>", line) for line in lines), err)
        self.assertTrue(any(line.startswith("<3>") and "4004" in line for line in lines), err)
        self.assertTrue(any(line.startswith("<5>") and "connected to Discord" in line for line in lines), err)
        # A dead connection is a warning: the bot mends it itself.
        with self.discord() as discord:
            discord.faults.heartbeat_interval_ms = 1000
            discord.faults.withhold_acks = True
            bot = self.start(env={"JOURNAL_STREAM": f"{where.st_dev}:{where.st_ino}"})
            self.assertTrue(bot.wait_while_running(self.said(bot, "no heartbeat ACK"), DEADLINE_S), bot.stderr())
            self.assertStopsWithin(bot, STOP_S)
            lost = [line for line in bot.stderr().splitlines() if "no heartbeat ACK" in line]
            self.assertTrue(lost and all(line.startswith("<4>") for line in lost), lost)

    def test_dpp_warnings_are_said_without_the_token(self):
        """What DPP warns of reaches standard error, the token taken out
        of its text; a clean stop then says nothing of DPP's."""
        with self.discord() as discord:
            bot = self.connected_bot(discord)
            for status, message, said in (
                (429, "You are being rate limited.", "dpp: Rate limited on endpoint"),
                (500, f"Internal error, Authorization: Bot {self.token}", "Authorization: Bot <token>"),
            ):
                discord.faults.callback_error = (status, 0, message)
                discord.push_interaction("ping")
                seen = bot.wait_while_running(self.said(bot, said), DEADLINE_S)
                self.assertTrue(seen, f"not said, HTTP {status}: '{said}': {bot.stderr()}")
            before = bot.stderr()
            err = self.assertStopsWithin(bot, STOP_S)
            self.assertNotIn("dpp:", err[len(before):], "DPP's warnings of its own shutdown")

    def test_stops_on_sigint(self):
        with self.discord() as discord:
            bot = self.connected_bot(discord)
            self.assertStopsWithin(bot, STOP_S, stop=signal.SIGINT)
            closed = discord.record.wait_for("gateway_close", 1)
            self.assertIsNotNone(closed, "the gateway was not closed")
            self.assertIn(closed["code"], (1000, 1001))

    def test_health_endpoint_says_ready_once_connected(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]

        def health():
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=2) as connection:
                    connection.sendall(b"GET /healthz HTTP/1.1\r\nHost: bot\r\n\r\n")
                    return connection.recv(4096).decode().split("\r\n")[0]
            except OSError:
                return None

        with self.discord() as discord:
            discord.faults.ready_delays = [3]  # READY 3 s after IDENTIFY: not ready until then
            notify = self.notify_socket()
            bot = self.start(env={"HEALTH_PORT": str(port), "NOTIFY_SOCKET": notify.path})
            starting = bot.wait_while_running(lambda: health(), DEADLINE_S)
            self.assertEqual(starting, "HTTP/1.1 503 Service Unavailable", bot.stderr())
            self.assertIsNotNone(notify.wait_for("READY=1", DEADLINE_S), bot.stderr())
            self.assertEqual(health(), "HTTP/1.1 200 OK")
            self.assertStopsWithin(bot, STOP_S)

    def test_watchdog_is_fed_while_healthy_and_only_then(self):
        """WATCHDOG=1 at least once a period while connected (systemd
        kills a bot that misses one); none while the gateway is dead, so
        that systemd restarts a bot that cannot mend it."""
        period_s = 4
        with self.discord() as discord:
            discord.faults.heartbeat_interval_ms = 1000
            bot = self.connected_bot(discord, WATCHDOG_USEC=str(period_s * 1_000_000))
            listen = lambda: bot.notify.wait_for("no such line", 0.2)  # noqa: E731
            bot.wait_while_running(listen, 3 * period_s)
            fed = bot.notify.times_of("WATCHDOG=1")
            gaps = [round(b - a, 2) for a, b in zip(fed, fed[1:])]
            self.assertGreaterEqual(len(fed), 3, f"WATCHDOG=1 {len(fed)} times in {3 * period_s} s")
            self.assertLess(max(gaps), period_s - 0.5, f"WATCHDOG=1 {gaps} s apart, of a {period_s} s period")

            self.assertNotIn("no heartbeat ACK", bot.stderr(), "a connection taken for dead while Discord answers")
            discord.freeze()
            self.assertTrue(bot.wait_while_running(self.said(bot, "no heartbeat ACK"), DEADLINE_S), bot.stderr())
            dead = len(bot.notify.times_of("WATCHDOG=1"))
            bot.wait_while_running(listen, period_s + 1)
            self.assertEqual(len(bot.notify.times_of("WATCHDOG=1")), dead, "WATCHDOG=1 with the gateway dead")
            discord.thaw()
            self.assertStopsWithin(bot, STOP_S)


if __name__ == "__main__":
    local_discord.isolate()
    unittest.main(argv=sys.argv[:1] + unittest_args, verbosity=2)
