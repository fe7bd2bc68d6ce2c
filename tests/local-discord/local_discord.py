"""A local Discord for a bot's tests: Discord's REST API and gateway, as much
of them as a bot built on DPP uses to start, answer a slash command and stop,
served over TLS on one port of this host.

Everything the bot sends that matters to a test is recorded: each request
with its Authorization header, each gateway payload with IDENTIFY's token,
each interaction callback, each close frame. A test pushes events to the bot
with push_interaction() and waits for what it expects with wait_for(), each
wait with a deadline. Standard library only, but for the signing of interactions over HTTP.

Given the bot's token, it is as strict as Discord about it: REST without
"Authorization: Bot TOKEN" is 401, and an IDENTIFY with another token is
closed with 4004. Faults on demand, as a test sets the attributes of
Faults: heartbeats left unacknowledged, a close code sent after READY,
429s on the commands, an outage (outage() and back()), in which every
connection ends and new ones are refused, and a frozen peer (freeze() and
thaw()).

Sharded as a test chooses (shards, max_concurrency, session_budget): each
gateway connection identifies one shard, an IDENTIFY for a shard out of
range is closed with 4010, each IDENTIFY is recorded with its shard and its
bucket (shard % max_concurrency), and an interaction goes to the one shard
that holds its guild, as Discord routes it.

Or, once a test calls post_interactions_to(), it posts each interaction to
the bot's endpoint over HTTP, as Discord does for an Interactions Endpoint
URL: signed with an Ed25519 key of its own (public_key_hex), the answer
read from the HTTP response under the same rules as a callback. Its
probes (probe_signatures) send what Discord sends to check an endpoint:
bad signatures, which must get 401. The signing needs python3-cryptography.
"""

import base64
import fcntl
import hashlib
import http
import http.client
import json
import os
import re
import socket
import ssl
import struct
import threading
import time
import urllib.parse
import zlib

import answer_limits

APPLICATION_ID = "1111111111111111111"
GUILD_ID = "2222222222222222222"
CHANNEL_ID = "3333333333333333333"
USER_ID = "4444444444444444444"
DM_CHANNEL_ID = "5555555555555555555"
WEBSOCKET_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
HEARTBEAT_INTERVAL_MS = 41250
CALLBACK_WINDOW_S = 3  # Discord's time to answer an interaction
# The intents that a gateway event needs, as Discord withholds it without.
EVENT_INTENTS = {"MESSAGE_CREATE": 1 << 9 | 1 << 12, "GUILD_MEMBER_ADD": 1 << 1,
                 "MESSAGE_REACTION_ADD": 1 << 10 | 1 << 13}
IDENTIFY_WINDOW_S = 5  # one IDENTIFY per bucket in this time


def guild_on_shard(shard, shards):
    """A guild id that Discord routes to the shard given: (id >> 22) % shards."""
    base = int(GUILD_ID)
    high = (base >> 22) // shards * shards + shard
    return str((high << 22) | (base & ((1 << 22) - 1)))


def command_problem(command):
    """Why Discord would refuse a command's definition, or None: a chat
    command's name is 1-32 lowercase letters, digits, - and _, and its
    description 1-100 characters."""
    if not isinstance(command, dict):
        return "not an object"
    name, description, kind = command.get("name"), command.get("description"), command.get("type", 1)
    if kind not in (1, 2, 3):
        return f"type {kind!r}: 1 (a slash command), 2 (on a user) or 3 (on a message)"
    if kind == 1 and (not isinstance(name, str) or not re.fullmatch(r"[-_a-z0-9]{1,32}", name)):
        return f"name {name!r}: 1-32 lowercase letters, digits, - or _"
    if kind != 1 and (not isinstance(name, str) or not 1 <= len(name) <= 32):
        return f"name {name!r}: 1-32 characters"
    if kind == 1 and (not isinstance(description, str) or not 1 <= len(description) <= 100):
        return f"description {description!r}: 1-100 characters"
    if kind != 1 and description not in (None, ""):
        return f"description {description!r}: a context-menu command has none"
    return None


class Faults:
    """What the local Discord does wrong, on demand; all off by default."""

    def __init__(self):
        self.withhold_acks = False  # heartbeats go unanswered, the socket stays open
        self.close_after_ready = None  # a close code sent once READY has gone
        self.after_ready = []  # gateway payloads (op, d) sent once READY has gone, once
        self.commands_429 = 0  # how many commands requests get a 429 first
        self.commands_500 = 0  # how many commands writes get a 500 first
        # (status, code, message): the commands refused; "{authorization}" in
        # the message stands for the request's header, echoed as a careless
        # proxy's error page may.
        self.commands_error = None
        self.commands_dropped = []  # for each commands request in turn: whether its connection ends unanswered
        self.callback_error = None  # (status, code, message): the next interaction callback refused
        self.retry_after_s = 0.5
        self.heartbeat_interval_ms = HEARTBEAT_INTERVAL_MS
        # How long READY takes after each IDENTIFY, in turn: seconds, or
        # None for a READY never sent; at once past the list's end.
        self.ready_delays = []


class Record:
    """What the bot sent, in order, shared by every connection's thread."""

    def __init__(self):
        self._events = []
        self._changed = threading.Condition()

    def add(self, kind, **fields):
        with self._changed:
            self._events.append(dict(fields, kind=kind, at=time.monotonic()))
            self._changed.notify_all()

    def events(self, kind=None):
        with self._changed:
            return [e for e in self._events if kind is None or e["kind"] == kind]

    def wait_for(self, kind, deadline_s, where=lambda event: True):
        """The first event of kind (or of one of the kinds, a tuple) for
        which where holds, or None when none came within deadline_s
        seconds."""
        kinds = (kind,) if isinstance(kind, str) else kind
        end = time.monotonic() + deadline_s
        with self._changed:
            while True:
                for event in self._events:
                    if event["kind"] in kinds and where(event):
                        return event
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self._changed.wait(left)


class GatewaySession:
    """One websocket connection to the gateway."""

    def __init__(self, server, conn, query):
        self.server = server
        self.conn = conn
        self.send_lock = threading.Lock()
        self.sequence = 0
        self.compress = query.get("compress") == ["zlib-stream"]
        self.deflate = zlib.compressobj() if self.compress else None
        self.closed = False
        self.shard = None  # the shard it identified
        self.intents = 0  # what it asked for in IDENTIFY

    def send_frame(self, opcode, payload):
        self.server.thawed.wait()
        header = bytes([0x80 | opcode])
        size = len(payload)
        if size < 126:
            header += bytes([size])
        elif size < 65536:
            header += bytes([126]) + struct.pack("!H", size)
        else:
            header += bytes([127]) + struct.pack("!Q", size)
        with self.send_lock:
            if not self.closed:
                self.conn.sendall(header + payload)

    def send(self, op, data=None, event=None):
        message = {"op": op, "d": data}
        if op == 0:
            self.sequence += 1
            message.update(s=self.sequence, t=event)
        else:
            message.update(s=None, t=None)
        text = json.dumps(message).encode()
        if self.compress:
            with self.send_lock:
                packed = self.deflate.compress(text) + self.deflate.flush(zlib.Z_SYNC_FLUSH)
            self.send_frame(0x2, packed)
        else:
            self.send_frame(0x1, text)

    def read_frame(self, reader):
        first, second = reader.exactly(2)
        opcode = first & 0x0F
        size = second & 0x7F
        if size == 126:
            size = struct.unpack("!H", reader.exactly(2))[0]
        elif size == 127:
            size = struct.unpack("!Q", reader.exactly(8))[0]
        mask = reader.exactly(4) if second & 0x80 else b"\0\0\0\0"
        payload = bytes(b ^ mask[i % 4] for i, b in enumerate(reader.exactly(size)))
        return opcode, payload

    def close(self, code):
        """Ends the session from the server's side with a close frame."""
        self.server.record.add("server_close", code=code)
        self.send_frame(0x8, struct.pack("!H", code))
        self.closed = True
        try:
            self.conn.shutdown(socket.SHUT_RDWR)  # Discord ends the connection with it
        except OSError:
            pass

    def run(self, reader):
        self.send(10, {"heartbeat_interval": self.server.faults.heartbeat_interval_ms})
        self.server.record.add("gateway_open", compress=self.compress)
        while True:
            self.server.thawed.wait()
            opcode, payload = self.read_frame(reader)
            self.server.thawed.wait()  # a frame read as the freeze began is not answered
            if opcode == 0x8:
                code = struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None
                self.server.record.add("gateway_close", code=code, shard=self.shard)
                self.send_frame(0x8, payload[:2])
                return
            if opcode == 0x9:
                self.send_frame(0xA, payload)
                continue
            if opcode not in (0x1, 0x2):
                continue
            message = json.loads(payload)
            self.handle(message)
            if self.closed:  # by the server: the connection ends with it
                return

    def handle(self, message):
        op, data = message.get("op"), message.get("d")
        faults = self.server.faults
        if op == 2:
            server = self.server
            shard = data.get("shard") or [0, 1]
            bucket = shard[0] % server.max_concurrency if isinstance(shard[0], int) else None
            server.record.add("identify", token=data.get("token"), intents=data.get("intents"), shard=shard,
                              bucket=bucket)
            if server.token is not None and data.get("token") != server.token:
                self.close(4004)
                return
            if len(shard) != 2 or not all(isinstance(n, int) for n in shard) or not 0 <= shard[0] < shard[1]:
                self.close(4010)
                return
            if not server.take_session_start():
                # Discord resets the token of a bot past its budget.
                server.record.add("identify_over_budget", shard=shard)
                self.close(4004)
                return
            self.shard = shard[0]
            self.intents = data.get("intents") or 0
            delay = faults.ready_delays.pop(0) if faults.ready_delays else 0
            if delay is None:
                self.server.record.add("ready_withheld")
                return
            time.sleep(delay)
            # A new IDENTIFY on the same connection (after op 9) is still
            # one session to push to.
            if self not in self.server.sessions:
                self.server.sessions.append(self)
            self.send(0, self.ready(shard), "READY")
            self.server.record.add("ready", shard=shard)
            if faults.close_after_ready is not None:
                self.close(faults.close_after_ready)
            while faults.after_ready:
                self.send(*faults.after_ready.pop(0))
        elif op == 1:
            self.server.record.add("heartbeat", sequence=data, acknowledged=not faults.withhold_acks)
            if not faults.withhold_acks:
                self.send(11)
        elif op == 6:
            self.server.record.add("resume", token=data.get("token"), session_id=data.get("session_id"))
            self.shard = self.server.session_shards.get(data.get("session_id"))
            if self not in self.server.sessions:
                self.server.sessions.append(self)
            self.send(0, None, "RESUMED")
        else:
            self.server.record.add("gateway_op", op=op)

    def ready(self, shard):
        session_id = f"local-session-{shard[0]}" if self.server.shards > 1 else "local-session"
        self.server.session_shards[session_id] = shard[0]
        return {
            "v": 10,
            "user": {"id": APPLICATION_ID, "username": "localbot", "discriminator": "0",
                     "global_name": None, "avatar": None, "bot": True, "flags": 0},
            "guilds": [],
            "session_id": session_id,
            "resume_gateway_url": "wss://gateway.discord.gg",
            "shard": shard,
            "application": {"id": APPLICATION_ID, "flags": 0},
        }


class Reader:
    """Buffered reads from a socket; EOFError when the peer has gone."""

    def __init__(self, conn):
        self.conn = conn
        self.buffer = b""

    def fill(self):
        chunk = self.conn.recv(65536)
        if not chunk:
            raise EOFError
        self.buffer += chunk

    def exactly(self, size):
        while len(self.buffer) < size:
            self.fill()
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def until(self, marker):
        while marker not in self.buffer:
            self.fill()
        data, _, self.buffer = self.buffer.partition(marker)
        return data


class LocalDiscord:
    """Serves https://discord.com and wss://gateway.discord.gg on one TLS
    port, with the certificate and key given (the gateway with its own, if
    gateway_cert is given), until stop()."""

    def __init__(self, cert, key, host="127.0.0.1", port=443, gateway_cert=None, token=None):
        self.record = Record()
        self.token = token
        self.faults = Faults()
        self.commands = []  # the application's global commands, as Discord returns them
        self.registrations = 0
        self.messages = {}  # id: each message the bot sent, as Discord holds it
        self.messages_sent = 0
        self.pushed = {}  # interaction id: its token, when it was sent, and whether it was answered
        self.address = (host, port)
        self.interactions_at = None  # (host, port) of the bot's endpoint; None: over the gateway
        self._signing_key = None
        self.sessions = []
        self.interactions = 0
        # Sharding, as GET /gateway/bot says it; a test may change it
        # before the bot starts. Each IDENTIFY takes one of the budget.
        self.shards = 1
        self.max_concurrency = 1
        self.budget_lock = threading.Lock()
        self.set_session_budget(1000, 999, 0)
        self.session_shards = {}  # session id: its shard, for RESUME
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        if gateway_cert is not None:
            gateway = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            gateway.load_cert_chain(*gateway_cert)

            def by_name(connection, name, _context):
                if name == "gateway.discord.gg":
                    connection.context = gateway
            self.context.sni_callback = by_name
        self.listener = socket.create_server((host, port), reuse_port=False)
        self.listener.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.thawed = threading.Event()
        self.thawed.set()
        self.connections = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def set_session_budget(self, total, remaining, reset_after_ms):
        """The session starts left of total, refilled reset_after_ms from now."""
        with self.budget_lock:
            self.budget = {"total": total, "remaining": remaining,
                           "reset_at": time.monotonic() + reset_after_ms / 1000}

    def _refill(self):
        if time.monotonic() >= self.budget["reset_at"]:
            self.budget.update(remaining=self.budget["total"], reset_at=time.monotonic() + 86400)

    def session_start_limit(self):
        with self.budget_lock:
            self._refill()
            left = max(0.0, self.budget["reset_at"] - time.monotonic())
            limit = {"total": self.budget["total"], "remaining": self.budget["remaining"],
                     "reset_after": int(left * 1000), "max_concurrency": self.max_concurrency}
        self.record.add("session_start_limit", **limit)
        return limit

    def take_session_start(self):
        with self.budget_lock:
            self._refill()
            if self.budget["remaining"] <= 0:
                return False
            self.budget["remaining"] -= 1
            return True

    def stop(self):
        self.thaw()
        self.stopping.set()
        self.thread.join(5)
        self._end_connections()
        self.listener.close()

    def _end_connections(self):
        for conn in list(self.connections):
            try:
                conn.shutdown(socket.SHUT_RDWR)
                conn.close()
            except OSError:
                pass

    def freeze(self):
        """A frozen peer, as a stopped process is: connections are still
        taken by the kernel, but nothing is read, answered or sent."""
        self.thawed.clear()
        self.record.add("frozen")

    def thaw(self):
        self.thawed.set()
        self.record.add("thawed")

    def outage(self):
        """Discord out of reach: every connection ends, new ones are refused."""
        self.stopping.set()
        self.thread.join(5)
        self.listener.close()
        self._end_connections()
        self.record.add("outage")

    def back(self):
        """The end of an outage: connections are taken again, on the same port."""
        self.listener = socket.create_server((self.address[0], self.port), reuse_port=False)
        self.listener.settimeout(0.2)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()
        self.record.add("back")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            self.thawed.wait()
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, raw):
        raw.settimeout(30)
        try:
            conn = self.context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError) as error:
            # A client that refuses the certificate ends the handshake here,
            # having sent nothing of its request.
            self.record.add("handshake_failed", error=str(error))
            raw.close()
            return
        self.connections.append(conn)
        self.record.add("handshake", resumed=conn.session_reused)
        reader = Reader(conn)
        try:
            while not self.stopping.is_set():
                head = reader.until(b"\r\n\r\n").decode("latin-1")
                request_line, *header_lines = head.split("\r\n")
                method, target, _ = request_line.split(" ", 2)
                headers = {}
                for line in header_lines:
                    name, _, value = line.partition(":")
                    headers[name.strip().lower()] = value.strip()
                body = reader.exactly(int(headers.get("content-length", "0") or 0))
                if headers.get("upgrade", "").lower() == "websocket":
                    self._upgrade(conn, reader, target, headers)
                    return
                self._rest(conn, method, target, headers, body)
        except (EOFError, OSError, ValueError, ssl.SSLError):
            pass
        finally:
            conn.close()
            self.record.add("connection_ended")

    def _upgrade(self, conn, reader, target, headers):
        parsed = urllib.parse.urlsplit(target)
        self.record.add("gateway_connect", path=parsed.path, query=parsed.query,
                        authorization=headers.get("authorization"))
        accept = base64.b64encode(hashlib.sha1(headers["sec-websocket-key"].encode() + WEBSOCKET_GUID).digest())
        conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        # A gateway connection is quiet between heartbeats, and a shard may
        # wait its turn to IDENTIFY: ended only after two intervals unheard.
        conn.settimeout(max(30.0, 2 * self.faults.heartbeat_interval_ms / 1000))
        session = GatewaySession(self, conn, urllib.parse.parse_qs(parsed.query))
        try:
            session.run(reader)
        finally:
            session.closed = True
            if session in self.sessions:
                self.sessions.remove(session)
            self.record.add("gateway_gone")

    def _rest(self, conn, method, target, headers, body):
        path = urllib.parse.urlsplit(target).path
        self.record.add("request", method=method, path=path, authorization=headers.get("authorization"),
                        body=body.decode("utf-8", "replace"))
        status, answer, extra = 404, {"message": "404: Not Found", "code": 0}, ""
        commands_path = re.fullmatch(r"/api/v10/applications/\d+/commands", path)
        if commands_path and self.faults.commands_dropped and self.faults.commands_dropped.pop(0):
            self.record.add("dropped", method=method, path=path)
            raise ConnectionAbortedError("a commands request dropped unanswered")
        if self.token is not None and headers.get("authorization") != f"Bot {self.token}":
            status, answer = 401, {"message": "401: Unauthorized", "code": 0}
        elif commands_path and self.faults.commands_429 > 0:
            self.faults.commands_429 -= 1
            retry = self.faults.retry_after_s
            status, answer = 429, {"message": "You are being rate limited.", "retry_after": retry, "global": False}
            extra = (f"Retry-After: {max(1, round(retry))}\r\nX-RateLimit-Limit: 1\r\nX-RateLimit-Remaining: 0\r\n"
                     f"X-RateLimit-Reset-After: {retry}\r\nX-RateLimit-Bucket: commands\r\n"
                     f"X-RateLimit-Scope: user\r\n")
        elif commands_path and method != "GET" and self.faults.commands_500 > 0:
            self.faults.commands_500 -= 1
            status, answer = 500, {"message": "500: Internal Server Error", "code": 0}
        elif method == "GET" and path == "/api/v10/users/@me":
            status, answer = 200, {"id": APPLICATION_ID, "username": "localbot", "discriminator": "0",
                                   "global_name": None, "avatar": None, "bot": True, "flags": 0}
        elif method == "GET" and path == "/api/v10/gateway/bot":
            status, answer = 200, {"url": "wss://gateway.discord.gg", "shards": self.shards,
                                   "session_start_limit": self.session_start_limit()}
        elif commands_path and method != "GET" and self.faults.commands_error is not None:
            status, code, message = self.faults.commands_error
            answer = {"message": message.replace("{authorization}", headers.get("authorization") or ""), "code": code}
        elif commands_path and method == "GET":
            status, answer = 200, self.commands
        elif commands_path and method in ("PUT", "POST"):
            sent = json.loads(body or b"null")
            commands = sent if isinstance(sent, list) else [sent]
            problems = [problem for problem in map(command_problem, commands) if problem]
            if problems or len(commands) > 100:
                self.record.add("commands_refused", problems=problems)
                status, answer = 400, {"message": "Invalid Form Body", "code": 50035,
                                       "errors": problems or ["more than 100 commands"]}
            elif method == "PUT":
                for command in commands:
                    self._registered(command)
                self.commands = commands
                status, answer = 200, commands
            else:
                # POST is an upsert: a command of the same name and type
                # is overwritten, and keeps its id.
                command = commands[0]
                kind = command.get("type", 1)
                same = [c for c in self.commands if c["name"] == command["name"] and c.get("type", 1) == kind]
                self._registered(command, same[0] if same else None)
                self.commands = [c for c in self.commands if c not in same] + [command]
                status, answer = (200 if same else 201), command
        elif re.fullmatch(r"/api/v10/interactions/\d+/[^/]+/callback", path):
            status, answer = self._callback(path, json.loads(body or b"null"))
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(target).query)
            if status == 204 and query.get("with_response") == ["true"]:
                status, answer = 200, self._callback_response(path.rsplit("/", 3)[1])
        elif (channel := re.fullmatch(r"/api/v10/channels/(\d+)/messages", path)) and method == "POST":
            status, answer = self._channel_message(channel.group(1), json.loads(body or b"null"))
        elif ((reacted := re.fullmatch(r"/api/v10/channels/(\d+)/messages/(\d+)/reactions/([^/]+)/@me", path))
              and method == "PUT"):
            self.record.add("reaction", channel=reacted.group(1), message=reacted.group(2),
                            emoji=urllib.parse.unquote(reacted.group(3)))
            status, answer = 204, None
        elif webhook := re.fullmatch(r"/api/v10/webhooks/(\d+)/([^/]+)(/messages/@original)?", path):
            status, answer = self._followup(method, webhook.group(2), webhook.group(3) is not None,
                                            json.loads(body or b"null"))
        if status != 429:
            # Discord's rate-limit headers on every answer, as a client's
            # limiter reads them: a bucket far from empty.
            extra = (f"X-RateLimit-Limit: 50\r\nX-RateLimit-Remaining: 49\r\n"
                     f"X-RateLimit-Reset: {time.time() + 1:.3f}\r\nX-RateLimit-Reset-After: 1.000\r\n"
                     f"X-RateLimit-Bucket: local\r\n")
        payload = b"" if answer is None else json.dumps(answer).encode()
        reason = http.HTTPStatus(status).phrase
        # An answer with no body has no type either, as Discord's 204s.
        kind = "" if answer is None else "Content-Type: application/json\r\n"
        conn.sendall(f"HTTP/1.1 {status} {reason}\r\n{kind}{extra}"
                     f"Content-Length: {len(payload)}\r\nConnection: keep-alive\r\n\r\n".encode() + payload)

    def _registered(self, command, overwritten=None):
        """A command as Discord holds it: with its id and version, and
        the fields Discord fills in."""
        self.registrations += 1
        command.setdefault("type", 1)
        command.update(id=overwritten["id"] if overwritten else str(5000000000000000000 + self.registrations),
                       application_id=APPLICATION_ID, version=str(self.registrations),
                       contexts=None, integration_types=[0])

    def _callback(self, path, body):
        """An interaction's answer, as Discord takes it: to an interaction
        it sent, with its token, once, within 3 s, of a type that suits
        the interaction; else 10062, 40060 or 50035."""
        _, interaction_id, token, _ = path.rsplit("/", 3)
        pushed = self.pushed.get(interaction_id)
        late = pushed is not None and time.monotonic() - pushed["at"] > CALLBACK_WINDOW_S
        if pushed is None or pushed["token"] != token or late:
            after = None if pushed is None else round(time.monotonic() - pushed["at"], 2)
            self.record.add("callback_refused", path=path, interaction=interaction_id, why="unknown interaction",
                            after_s=after)
            return 404, {"message": "Unknown interaction", "code": 10062}
        if pushed["answered"]:
            self.record.add("callback_refused", path=path, interaction=interaction_id, why="already acknowledged")
            return 400, {"message": "Interaction has already been acknowledged.", "code": 40060}
        if self.faults.callback_error is not None:
            status, code, message = self.faults.callback_error
            self.faults.callback_error = None
            self.record.add("callback_refused", path=path, interaction=interaction_id, why=message)
            answer = {"message": message, "code": code}
            if status == 429:
                answer.update(retry_after=self.faults.retry_after_s, **{"global": False})
            return status, answer
        problems = answer_limits.callback_problems(pushed["type"], body)
        if problems:
            why = "; ".join(f"{path}: {message}" for path, message in problems)
            self.record.add("callback_refused", path=path, interaction=interaction_id, why=why)
            return 400, {"message": "Invalid Form Body", "code": 50035, "errors": answer_limits.errors_of(problems)}
        kind = body["type"]
        pushed["answered"] = True
        after = round(time.monotonic() - pushed["at"], 4)
        self.record.add("callback", path=path, interaction=interaction_id, body=body, after_s=after)
        data = body.get("data") or {}
        if kind == 4:
            pushed["original"] = self._message(data, pushed)
        elif kind == 7:
            self.messages[pushed["component"]].update(data)
        elif kind == 9:
            pushed["modal"] = data
        return 204, None

    def _callback_response(self, interaction_id):
        """What Discord answers a callback asked with_response=true: the
        interaction, and the message the answer made, if any."""
        pushed = self.pushed[interaction_id]
        message = self.messages.get(pushed["original"]) if pushed["original"] else None
        answered = {"id": interaction_id, "type": pushed["type"], "activity_instance_id": None,
                    "response_message_id": message["id"] if message else None,
                    "response_message_loading": False,
                    "response_message_ephemeral": bool(message and message.get("flags", 0) & 64)}
        resource = {"type": self.record.events("callback")[-1]["body"]["type"]}
        if message:
            resource["message"] = message
        return {"interaction": answered, "resource": resource}

    def _message(self, data, pushed):
        """A message the bot sent, kept so that a test can click on it."""
        self.messages_sent += 1
        message_id = str(8000000000000000000 + self.messages_sent)
        message = dict(data, id=message_id, channel_id=CHANNEL_ID, type=20 if pushed["original"] is None else 0,
                       author={"id": APPLICATION_ID, "username": "localbot", "discriminator": "0", "bot": True},
                       flags=data.get("flags", 0))
        self.messages[message_id] = message
        return message_id

    def _followup(self, method, token, original, body):
        """A follow-up message, or an edit of the original answer: with
        the token of an interaction answered within 15 minutes."""
        pushed = next((p for p in self.pushed.values() if p["token"] == token), None)
        if pushed is None or not pushed["answered"] or time.monotonic() - pushed["at"] > 15 * 60:
            self.record.add("followup_refused", token=token, why="unknown webhook")
            return 404, {"message": "Unknown Webhook", "code": 10015}
        interaction = pushed["id"]
        problems = [(where.removeprefix("data."), message)
                    for where, message in answer_limits.message_problems(body or {})]
        if problems:
            why = "; ".join(f"{where}: {message}" for where, message in problems)
            self.record.add("followup_refused", token=token, why=why, interaction=interaction)
            return 400, {"message": "Invalid Form Body", "code": 50035, "errors": answer_limits.errors_of(problems)}
        if original and method == "PATCH":
            if pushed["original"] is None:
                pushed["original"] = self._message(body or {}, pushed)
            else:
                self.messages[pushed["original"]].update(body or {})
            self.record.add("edit", interaction=interaction, body=body)
            return 200, self.messages[pushed["original"]]
        if not original and method == "POST":
            message_id = self._message(body or {}, dict(pushed, original="follow-up"))
            self.record.add("followup", interaction=interaction, body=body)
            return 200, self.messages[message_id]
        return 404, {"message": "404: Not Found", "code": 0}

    def _channel_message(self, channel_id, body):
        """A message the bot sends of its own, not in answer."""
        problems = [(where.removeprefix("data."), message)
                    for where, message in answer_limits.message_problems(body or {})
                    if not where.startswith("data.flags")]
        if not (body or {}).get("content") and not (body or {}).get("embeds"):
            problems.append(("content", "Cannot send an empty message"))
        if problems:
            why = "; ".join(f"{where}: {message}" for where, message in problems)
            self.record.add("channel_message_refused", channel=channel_id, why=why)
            return 400, {"message": "Invalid Form Body", "code": 50035, "errors": answer_limits.errors_of(problems)}
        message_id = self._message(dict(body, channel_id=channel_id), {"original": "sent"})
        self.record.add("channel_message", channel=channel_id, body=body, message=message_id)
        return 200, self.messages[message_id]

    def push_event(self, name, data, *, shard=0, needs=None):
        """Sends a gateway event (MESSAGE_CREATE, say) to the shard's
        sessions that asked for an intent it needs, as Discord does;
        recorded as withheld where none did."""
        needs = EVENT_INTENTS.get(name, 0) if needs is None else needs
        sent = 0
        for session in list(self.sessions):
            if session.shard == shard and (not needs or session.intents & needs):
                session.send(0, data, name)
                sent += 1
        if not sent:
            self.record.add("event_withheld", event=name, intents=needs)
        return sent

    def push_message(self, content, *, mention_bot=False, dm=False, user=None, shard=0):
        """A user's message in the guild's channel (or a DM), as
        MESSAGE_CREATE; mention_bot: it mentions the bot, whose content
        Discord then sends without MESSAGE_CONTENT. Returns its id."""
        self.messages_sent += 1
        message_id = str(8000000000000000000 + self.messages_sent)
        author = user or {"id": USER_ID, "username": "tester", "discriminator": "0", "global_name": "Tester",
                          "avatar": None}
        bot = {"id": APPLICATION_ID, "username": "localbot", "discriminator": "0", "bot": True}
        data = {"id": message_id, "channel_id": DM_CHANNEL_ID if dm else CHANNEL_ID, "author": author,
                "content": content, "timestamp": "2026-01-01T00:00:00.000000+00:00", "edited_timestamp": None,
                "tts": False, "mention_everyone": False, "mentions": [bot] if mention_bot else [],
                "mention_roles": [], "attachments": [], "embeds": [], "pinned": False, "type": 0}
        if not dm:
            data.update(guild_id=guild_on_shard(shard, self.shards),
                        member={"roles": [], "joined_at": "2026-01-01T00:00:00.000000+00:00", "deaf": False,
                                "mute": False, "flags": 0})
        self.messages[message_id] = data
        self.push_event("MESSAGE_CREATE", data, shard=0 if dm else shard, needs=1 << 12 if dm else 1 << 9)
        return message_id

    def push_reaction(self, message_id, emoji, *, user=None, shard=0):
        """A user's reaction (MESSAGE_REACTION_ADD) to a message in the
        guild's channel. Returns the message's id."""
        user = user or {"id": USER_ID, "username": "tester", "discriminator": "0", "global_name": "Tester",
                        "avatar": None}
        data = {"user_id": user["id"], "channel_id": CHANNEL_ID, "message_id": message_id,
                "guild_id": guild_on_shard(shard, self.shards), "emoji": {"id": None, "name": emoji},
                "member": {"user": user, "roles": [], "joined_at": "2026-01-01T00:00:00.000000+00:00",
                           "deaf": False, "mute": False, "flags": 0}, "burst": False, "type": 0}
        self.push_event("MESSAGE_REACTION_ADD", data, shard=shard, needs=1 << 10)
        return message_id

    def push_member_joined(self, *, user=None, shard=0):
        """A user joining the guild (GUILD_MEMBER_ADD), which Discord sends
        only with the privileged GUILD_MEMBERS intent. Returns their id."""
        user = user or {"id": "4646464646464646464", "username": "newcomer", "discriminator": "0",
                        "global_name": "Newcomer", "avatar": None}
        data = {"guild_id": guild_on_shard(shard, self.shards), "user": user, "roles": [],
                "joined_at": "2026-01-01T00:00:00.000000+00:00", "deaf": False, "mute": False, "flags": 0}
        self.push_event("GUILD_MEMBER_ADD", data, shard=shard, needs=1 << 1)
        return user["id"]

    def push_context_menu(self, name, kind, target, *, dm=False, user=None):
        """A context-menu command (kind 2: on a user, 3: on a message) on
        target, a user's or a message's object."""
        definition = next((c for c in self.commands if c["name"] == name and c.get("type", 1) == kind), None)
        if definition is None:
            raise ValueError(f"Discord holds no {'user' if kind == 2 else 'message'} command {name!r}")
        resolved = {"users": {target["id"]: target}} if kind == 2 else {"messages": {target["id"]: target}}
        data = {"id": definition["id"], "name": name, "type": kind, "target_id": target["id"], "resolved": resolved}
        return self._push(dict(type=2, data=data), dm, user, component=None)

    def push_autocomplete(self, command, focused, typed, options=None, *, dm=False, user=None):
        """Autocomplete: the user typing typed in the option focused of the
        slash command named, the other options as given."""
        name, *path = command.split()
        definition = next((c for c in self.commands if c["name"] == name and c.get("type", 1) == 1), None)
        if definition is None:
            raise ValueError(f"Discord holds no command /{name}")
        data = {"id": definition["id"], "name": name, "type": 1}
        level, holder = self._subcommand(definition, path, data)
        option = next((o for o in level if o["name"] == focused and o["type"] not in (1, 2)), None)
        if option is None or not option.get("autocomplete"):
            raise ValueError(f"/{command} has no option {focused!r} with autocomplete")
        known = [o for o in level if o["type"] not in (1, 2)]
        given = {k: v for k, v in (options or {}).items()}
        unknown = sorted(set(given) - {o["name"] for o in known})
        if unknown:
            raise ValueError(f"/{command} has no option {unknown[0]!r}")
        holder["options"] = [{"name": k, "type": next(o["type"] for o in known if o["name"] == k), "value": v}
                             for k, v in given.items()] + [
            {"name": focused, "type": option["type"], "value": typed, "focused": True}]
        return self._push(dict(type=4, data=data), dm, user, component=None)

    def push_submit(self, interaction_id, values, *, dm=False, user=None):
        """The modal that answered the interaction given, submitted with
        values for its text inputs (by custom_id or label). Raises
        ValueError where no modal answered it, or it holds no such input,
        or a required one is left empty."""
        modal = (self.pushed.get(interaction_id) or {}).get("modal")
        if modal is None:
            raise ValueError("no modal answered that interaction")
        inputs = [row["components"][0] for row in modal.get("components") or []]
        by = {}
        for key, value in values.items():
            found = next((i for i in inputs if key in (i.get("custom_id"), i.get("label"))), None)
            if found is None:
                raise ValueError(f"the modal has no text input {key!r}")
            by[found["custom_id"]] = value
        for item in inputs:
            if item.get("required", True) and not by.get(item["custom_id"]):
                raise ValueError(f"the modal's text input {item.get('label')!r} is required")
        rows = [{"type": 1, "components": [{"type": 4, "custom_id": i["custom_id"],
                                            "value": by.get(i["custom_id"], "")}]} for i in inputs]
        component = (self.pushed.get(interaction_id) or {}).get("component")
        return self._push(dict(type=5, data={"custom_id": modal["custom_id"], "components": rows}), dm, user,
                          component=component)

    def push_interaction(self, command, options=None, *, dm=False, user=None, shard=0):
        """Sends the shard given (as Discord does, the one that holds its
        guild; a DM goes to shard 0) an INTERACTION_CREATE for the
        slash command named ("group sub" for a subcommand), with options
        typed as the bot registered them, as Discord sends them; in a DM
        where dm is true. Returns the interaction's id. Raises
        ValueError for what Discord would never send: a command or
        option the bot did not register, a required option left out, a
        value not among the choices."""
        name, *path = command.split()
        definition = next((c for c in self.commands if c["name"] == name and c.get("type", 1) == 1), None)
        if definition is None and (options or path or self.commands):
            raise ValueError(f"Discord holds no command /{name}")
        data = {"id": definition["id"] if definition else "7777777777777777777", "name": name, "type": 1}
        resolved = {}
        if definition is not None:
            level, holder = self._subcommand(definition, path, data)
            holder["options"] = self._typed(name, level, options or {}, resolved)
        if resolved:
            data["resolved"] = resolved
        return self._push(dict(type=2, data=data), dm, user, component=None, shard=shard)

    def push_click(self, message_id, custom_id, values=None, *, dm=False, user=None):
        """Sends a click on a component of a message the bot sent: a
        button, or a select menu with values chosen. Raises ValueError
        where the message holds no such component."""
        message = self.messages.get(message_id)
        found = None
        for row in (message or {}).get("components") or []:
            for component in row.get("components") or []:
                if component.get("custom_id") == custom_id:
                    found = component
        if found is None:
            raise ValueError(f"message {message_id} has no component {custom_id!r}")
        data = {"custom_id": custom_id, "component_type": found["type"]}
        if found["type"] != 2:
            data["values"] = list(values or [])
        return self._push(dict(type=3, data=data, message=message), dm, user, component=message_id)

    @staticmethod
    def _subcommand(definition, path, data):
        """The options of the subcommand that path names ("group sub"),
        and the entry of data's options to put them in, as Discord nests
        them; ValueError where the command has no such subcommand."""
        level, holder = definition.get("options") or [], data
        for part in path:
            sub = next((o for o in level if o["name"] == part and o["type"] in (1, 2)), None)
            if sub is None:
                raise ValueError(f"/{definition['name']} has no subcommand {part!r}")
            entry = {"name": part, "type": sub["type"]}
            holder["options"] = [entry]
            level, holder = sub.get("options") or [], entry
        return level, holder

    @staticmethod
    def _typed(command, definitions, given, resolved):
        known = {o["name"]: o for o in definitions if o["type"] not in (1, 2)}
        unknown = sorted(set(given) - set(known))
        if unknown:
            raise ValueError(f"/{command} has no option {unknown[0]!r}")
        missing = [n for n, o in known.items() if o.get("required") and n not in given]
        if missing:
            raise ValueError(f"/{command} needs its option {missing[0]!r}")
        typed = []
        for name, value in given.items():
            option = known[name]
            choices = [c["value"] for c in option.get("choices") or []]
            if choices and value not in choices:
                raise ValueError(f"/{command} {name}: {value!r} is not among its choices {choices}")
            if option["type"] == 6:  # a user: its id, and the user resolved
                resolved.setdefault("users", {})[str(value)] = {"id": str(value), "username": f"user{value}",
                                                               "discriminator": "0", "global_name": None,
                                                               "avatar": None}
                value = str(value)
            typed.append({"name": name, "type": option["type"], "value": value})
        return typed

    def _push(self, interaction, dm, user, component, shard=0):
        self.interactions += 1
        interaction_id = str(6000000000000000000 + self.interactions)
        token = f"itoken{self.interactions}"
        self.pushed[interaction_id] = {"id": interaction_id, "token": token, "at": time.monotonic(),
                                       "answered": False, "component": component, "original": None,
                                       "type": interaction["type"], "modal": None}
        user = user or {"id": USER_ID, "username": "tester", "discriminator": "0", "global_name": "Tester",
                        "avatar": None}
        data = dict(interaction, id=interaction_id, application_id=APPLICATION_ID, token=token, version=1,
                    locale="en-US", app_permissions="0", entitlements=[])
        # Installed to the guild: its id, or "0" in the bot's DM.
        if dm:
            data.update(channel_id=DM_CHANNEL_ID, user=user, context=1, authorizing_integration_owners={"0": "0"})
        else:
            guild = guild_on_shard(shard, self.shards)
            data.update(guild_id=guild, channel_id=CHANNEL_ID, guild_locale="en-US", context=0,
                        authorizing_integration_owners={"0": guild},
                        member={"user": user, "roles": [], "joined_at": "2026-01-01T00:00:00.000000+00:00",
                                "deaf": False, "mute": False, "permissions": "0", "flags": 0})
        if self.interactions_at is not None:
            threading.Thread(target=self._post, args=(data,), daemon=True).start()
            return interaction_id
        for session in list(self.sessions):
            if session.shard == (0 if dm else shard):
                session.send(0, data, "INTERACTION_CREATE")
        return interaction_id

    # Interactions posted over HTTP.

    def post_interactions_to(self, host, port):
        """From now on, interactions go to http://HOST:PORT/interactions."""
        from cryptography.hazmat.primitives.asymmetric import ed25519  # noqa: PLC0415
        if self._signing_key is None:
            self._signing_key = ed25519.Ed25519PrivateKey.generate()
        self.interactions_at = (host, port)

    @property
    def public_key_hex(self):
        from cryptography.hazmat.primitives import serialization  # noqa: PLC0415
        raw = self._signing_key.public_key().public_bytes(serialization.Encoding.Raw,
                                                           serialization.PublicFormat.Raw)
        return raw.hex()

    def signed_post(self, body, *, timestamp=None, signature=None, headers=None, timeout=5):
        """(status, body bytes) of one POST /interactions: signed as Discord
        signs, unless signature (hex, or "" for none) or timestamp say
        otherwise."""
        timestamp = str(int(time.time())) if timestamp is None else timestamp
        if signature is None:
            signature = self._signing_key.sign(timestamp.encode() + body).hex()
        sent = {"Content-Type": "application/json", "User-Agent": "Discord-Interactions/1.0 (+https://discord.com)"}
        if signature != "":
            sent["X-Signature-Ed25519"] = signature
        if timestamp != "":
            sent["X-Signature-Timestamp"] = timestamp
        sent.update(headers or {})
        connection = http.client.HTTPConnection(*self.interactions_at, timeout=timeout)
        try:
            connection.request("POST", "/interactions", body=body, headers=sent)
            answer = connection.getresponse()
            return answer.status, answer.read()
        finally:
            connection.close()

    def _post(self, data):
        """One interaction posted, and its answer taken as Discord takes a
        callback: once, within 3 s, of a type that suits it."""
        path = f"/api/v10/interactions/{data['id']}/{data['token']}/callback"
        try:
            status, body = self.signed_post(json.dumps(data).encode())
        except OSError as error:
            self.record.add("callback_refused", path=path, interaction=data["id"], why=f"no HTTP answer: {error}")
            return
        if status != 200:
            self.record.add("callback_refused", path=path, interaction=data["id"],
                            why=f"HTTP {status}: {body[:200].decode('utf-8', 'replace')}")
            return
        try:
            answer = json.loads(body)
        except ValueError:
            self.record.add("callback_refused", path=path, interaction=data["id"], why="an answer that is not JSON")
            return
        self._callback(path, answer)

    def ping_endpoint(self):
        """(status, answer) of Discord's PING, as it checks an endpoint."""
        status, body = self.signed_post(json.dumps({"id": "7000000000000000001", "application_id": APPLICATION_ID,
                                                    "type": 1, "token": "ping", "version": 1}).encode())
        return status, body

    def probe_signatures(self):
        """What Discord sends an endpoint that must refuse it, by name, and
        the status each got: each is a PING, which an endpoint that
        checks nothing answers with 200."""
        body = json.dumps({"id": "7000000000000000002", "application_id": APPLICATION_ID, "type": 1,
                           "token": "probe", "version": 1}).encode()
        now = str(int(time.time()))
        good = self._signing_key.sign(now.encode() + body).hex()
        from cryptography.hazmat.primitives.asymmetric import ed25519  # noqa: PLC0415
        stranger = ed25519.Ed25519PrivateKey.generate().sign(now.encode() + body).hex()
        stale = str(int(time.time()) - 6 * 60)
        probes = {
            "no signature": dict(signature=""),
            "no timestamp": dict(timestamp="", signature=good),
            "another key's signature": dict(signature=stranger, timestamp=now),
            "a signature cut short": dict(signature=good[:64], timestamp=now),
            "a signature not hex": dict(signature="zz" * 64, timestamp=now),
            "one bit of the signature flipped": dict(signature=("1" if good[0] == "0" else "0") + good[1:],
                                                     timestamp=now),
            "another timestamp than signed": dict(signature=good, timestamp=str(int(now) + 1)),
            "a timestamp 6 minutes old, signed": dict(
                timestamp=stale, signature=self._signing_key.sign(stale.encode() + body).hex()),
        }
        found = {}
        for name, how in probes.items():
            found[name] = self.signed_post(body, **how)[0]
        # The body changed after signing: the signature was over other bytes.
        found["the body changed after signing"] = self.signed_post(body + b" ", signature=good, timestamp=now)[0]
        self.record.add("probes", statuses=found)
        return found


def make_certificates(directory, names=("discord.com", "gateway.discord.gg")):
    """A test CA made now, and certificates signed by it, in directory, with
    the openssl command: "ca" trusted; "discord" for names; "other_name"
    for another name; "expired" for names, expired; "self_signed", for
    another name and signed by no CA. Returns {label: (cert, key)}."""
    import pathlib
    import subprocess

    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)

    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    def key_and_request(label, name):
        run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", f"/CN={name}",
            "-keyout", str(directory / f"{label}.key"), "-out", str(directory / f"{label}.csr"))

    def signed(label, names_for, days):
        key_and_request(label, names_for[0])
        extensions = directory / f"{label}.ext"
        extensions.write_text("subjectAltName=" + ",".join(f"DNS:{n}" for n in names_for) + "\n")
        run("x509", "-req", "-in", str(directory / f"{label}.csr"), "-CA", str(directory / "ca.pem"),
            "-CAkey", str(directory / "ca.key"), "-CAcreateserial", "-days", str(days),
            "-extfile", str(extensions), "-out", str(directory / f"{label}.pem"))

    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
        "-subj", "/CN=Local Discord test CA", "-keyout", str(directory / "ca.key"), "-out", str(directory / "ca.pem"))
    signed("discord", list(names), 2)
    signed("other_name", ["other.invalid"], 2)
    # A negative lifetime ends before it starts: expired from the first.
    signed("expired", list(names), -1)
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
        "-subj", "/CN=other.invalid", "-addext", "subjectAltName=DNS:other.invalid",
        "-keyout", str(directory / "self_signed.key"), "-out", str(directory / "self_signed.pem"))
    labels = ("discord", "other_name", "expired", "self_signed")
    certificates = {label: (directory / f"{label}.pem", directory / f"{label}.key") for label in labels}
    certificates["ca"] = (directory / "ca.pem", directory / "ca.key")
    return certificates


ISOLATED = "LOCAL_DISCORD_ISOLATED"


def loopback_up():
    """Brings loopback up (SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP), without iproute2."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        request = struct.pack("16sh", b"lo", 0)
        flags = struct.unpack("16sh", fcntl.ioctl(sock, 0x8913, request))[1]
        fcntl.ioctl(sock, 0x8914, struct.pack("16sh", b"lo", flags | 0x1))


def isolate():
    """Runs this script again in a network and mount namespace of its own,
    where only loopback exists and discord.com and gateway.discord.gg name
    it, so that the bot reaches the local Discord as it reaches Discord.
    Returns inside it; exits 77 (skipped) where no namespace can be made."""
    import subprocess
    import sys
    import tempfile

    if os.environ.get(ISOLATED) != "1":
        # In a user namespace of its own too, where one can be made: the
        # namespaces are then its own to set up even where root lacks
        # CAP_NET_ADMIN (as in a container).
        tried = []
        for command in (["unshare", "--map-root-user", "--net", "--mount"], ["unshare", "--net", "--mount"]):
            probe = subprocess.run(command + [sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); "
                                              "import local_discord; local_discord.loopback_up()",
                                              os.path.dirname(os.path.abspath(__file__))],
                                   capture_output=True, text=True)
            if probe.returncode == 0:
                env = dict(os.environ, **{ISOLATED: "1"})
                sys.exit(subprocess.run(command + [sys.executable] + sys.argv, env=env).returncode)
            tried.append(probe.stderr.strip().splitlines()[-1:] or ["?"])
        print(f"skipped: no network namespace could be made and set up: {tried}")
        sys.exit(77)

    loopback_up()
    names = "127.0.0.1 localhost discord.com gateway.discord.gg\n::1 localhost\n"
    if os.path.exists("/etc/hosts"):
        hosts = tempfile.NamedTemporaryFile("w", prefix="hosts.", delete=False)
        hosts.write(names)
        hosts.close()
        os.chmod(hosts.name, 0o644)
        subprocess.run(["mount", "--bind", hosts.name, "/etc/hosts"], check=True)
        os.unlink(hosts.name)
    else:
        # No file to mount over, as in a bare root: a copy of /etc with one.
        import shutil
        etc = os.path.join(tempfile.mkdtemp(prefix="etc."), "etc")
        try:
            shutil.copytree("/etc", etc, symlinks=True, ignore_dangling_symlinks=True)
        except shutil.Error:
            pass  # what cannot be read (shadow, say) is no test's business
        with open(os.path.join(etc, "hosts"), "w", encoding="utf-8") as hosts:
            hosts.write(names)
        subprocess.run(["mount", "--bind", etc, "/etc"], check=True)


def serve(argv=None):
    """The local Discord as a process of its own, for a bot run by a service
    manager: python3 local_discord.py CERT KEY RECORD CONTROL [TOKEN]
    Makes RECORD once it listens, appends each event to it as a line of
    JSON, and reads commands, one a line, from the FIFO CONTROL: "ping"
    pushes /ping ("ping SHARD" to that shard), "close CODE" closes every
    gateway session with CODE, "shards N" serves N shards, "http PORT"
    posts the interactions to 127.0.0.1:PORT from then on (its public key
    written to the file public-key beside RECORD), "gateway" sends them
    over the gateway again.
    Given TOKEN, it refuses any other as Discord does. Runs until SIGTERM."""
    import signal
    import sys

    arguments = argv or sys.argv[1:]
    cert, key, record_path, control = arguments[:4]
    server = LocalDiscord(cert, key, token=arguments[4] if len(arguments) > 4 else None)
    open(record_path, "a", encoding="utf-8").close()  # listening: say so
    lock = threading.Lock()
    add = server.record.add

    def add_and_write(kind, **fields):
        add(kind, **fields)
        with lock, open(record_path, "a", encoding="utf-8") as record:
            record.write(json.dumps(dict(fields, kind=kind, at=round(time.monotonic(), 3))) + "\n")
    server.record.add = add_and_write

    def commands():
        while True:
            with open(control, encoding="utf-8") as fifo:
                for line in fifo:
                    command = line.split()
                    if command == ["ping"]:
                        server.push_interaction("ping")
                    elif len(command) == 2 and command[0] == "ping":
                        server.push_interaction("ping", shard=int(command[1]))
                    elif len(command) == 2 and command[0] == "shards":
                        server.shards = int(command[1])
                    elif len(command) == 2 and command[0] == "http":
                        server.post_interactions_to("127.0.0.1", int(command[1]))
                        key_path = os.path.join(os.path.dirname(record_path), "public-key")
                        with open(key_path + ".new", "w", encoding="utf-8") as key:
                            key.write(server.public_key_hex + "\n")
                        os.replace(key_path + ".new", key_path)
                    elif command == ["gateway"]:
                        server.interactions_at = None
                    elif len(command) == 2 and command[0] == "close":
                        for session in list(server.sessions):
                            session.close(int(command[1]))
    threading.Thread(target=commands, daemon=True).start()
    stopped = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopped.set())
    print(f"local Discord on 127.0.0.1:{server.port}", flush=True)
    stopped.wait()
    server.stop()


if __name__ == "__main__":
    serve()
