#!/usr/bin/env python3
"""A bot of the harness's own, which does what the started bot must, or on
demand one thing wrong (CANARY_FAULT): "deferred" answers /ping with a
deferred reply (type 5) and no more, "late" answers after 3.4 s, "twice" answers
twice, "slow-stop" takes 6 s to stop, "no-close" ends without closing the
gateway; and "defers", no fault, defers its answer and follows it up
half a second later. check_canaries.py runs check_bot.py and command_table.py against
it: a harness that passes a fault has lost the assertion that catches it.

It is started as check_bot.py starts the bot: the token in
DISCORD_TOKEN_FILE, the test CA as SSL_CERT_FILE, discord.com on loopback.
Standard library only; the gateway without compression.
"""

import base64
import http.client
import json
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import time

FAULT = os.environ.get("CANARY_FAULT", "")
TOKEN = open(os.environ["DISCORD_TOKEN_FILE"]).read().strip()
HEADERS = {"Authorization": f"Bot {TOKEN}", "Content-Type": "application/json", "User-Agent": "canary"}
TLS = ssl.create_default_context()  # the store SSL_CERT_FILE names


def notify(message):
    path = os.environ.get("NOTIFY_SOCKET")
    if path:
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
            s.sendto(message.encode(), path)


def rest(method, path, body=None):
    connection = http.client.HTTPSConnection("discord.com", 443, context=TLS, timeout=10)
    connection.request(method, "/api/v10" + path, None if body is None else json.dumps(body), HEADERS)
    answer = connection.getresponse()
    data = answer.read()
    connection.close()
    return answer.status, json.loads(data) if data else None


class Gateway:
    def __init__(self):
        raw = socket.create_connection(("gateway.discord.gg", 443), timeout=30)
        self.conn = TLS.wrap_socket(raw, server_hostname="gateway.discord.gg")
        key = base64.b64encode(os.urandom(16)).decode()
        self.conn.sendall((f"GET /?v=10&encoding=json HTTP/1.1\r\nHost: gateway.discord.gg\r\n"
                           f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           f"Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self.recv()
        self.buffer = self.buffer.split(b"\r\n\r\n", 1)[1]
        self.lock = threading.Lock()

    def recv(self):
        chunk = self.conn.recv(65536)
        if not chunk:
            raise EOFError
        return chunk

    def exactly(self, size):
        while len(self.buffer) < size:
            self.buffer += self.recv()
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def frame(self):
        first, second = self.exactly(2)
        size = second & 0x7F
        if size == 126:
            size = struct.unpack("!H", self.exactly(2))[0]
        elif size == 127:
            size = struct.unpack("!Q", self.exactly(8))[0]
        return first & 0x0F, self.exactly(size)

    def send_frame(self, opcode, payload):
        mask = os.urandom(4)
        size = len(payload)
        head = bytes([0x80 | opcode]) + (bytes([0x80 | size]) if size < 126 else
                                         bytes([0x80 | 126]) + struct.pack("!H", size))
        with self.lock:
            self.conn.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def send(self, op, data):
        self.send_frame(0x1, json.dumps({"op": op, "d": data}).encode())


def main():
    sys.stdout.buffer.write("작동함".encode())
    sys.stdout.flush()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    rest("GET", "/gateway/bot")
    gateway = Gateway()
    _, hello = gateway.frame()
    interval = json.loads(hello)["d"]["heartbeat_interval"] / 1000

    def heartbeats():
        while not stop.wait(interval):
            gateway.send(1, None)

    threading.Thread(target=heartbeats, daemon=True).start()
    gateway.send(2, {"token": TOKEN, "intents": 0, "properties": {"os": "linux", "browser": "canary",
                                                                   "device": "canary"}})

    def events():
        try:
            while True:
                opcode, payload = gateway.frame()
                if opcode != 0x1:
                    continue
                message = json.loads(payload)
                if message.get("t") == "READY":
                    application = message["d"]["application"]["id"]
                    rest("GET", f"/applications/{application}/commands")
                    rest("POST", f"/applications/{application}/commands",
                         {"name": "ping", "description": "Ping pong!", "type": 1})
                    notify("READY=1")
                elif message.get("t") == "INTERACTION_CREATE":
                    interaction = message["d"]
                    answer = ({"type": 5} if FAULT in ("deferred", "defers", "defers-ephemeral") else
                              {"type": 4, "data": {"content": "Pong!"}})
                    # What the table of cases must catch, each alone.
                    data = answer.get("data")
                    if FAULT == "content":
                        data["content"] = "Pong?"
                    elif FAULT == "unanchored":
                        data["content"] = "Pong!!"
                    elif FAULT == "ephemeral":
                        data["flags"] = 64
                    elif FAULT == "buttons":
                        data["components"] = [{"type": 1, "components": [
                            {"type": 2, "style": 1, "label": "Again", "custom_id": "ping:again"}]}]
                    elif FAULT == "embeds":
                        data["embeds"] = [{"title": "Pong"}]
                    elif FAULT == "defers-ephemeral":
                        answer["data"] = {"flags": 64}
                    if FAULT == "late":
                        time.sleep(3.4)
                    for _ in range(2 if FAULT == "twice" else 1):
                        rest("POST", f"/interactions/{interaction['id']}/{interaction['token']}/callback", answer)
                    if FAULT in ("defers", "defers-ephemeral"):  # the answer follows
                        time.sleep(0.5)
                        rest("POST", f"/webhooks/{interaction['application_id']}/{interaction['token']}",
                             {"content": "Pong!"})
        except (EOFError, OSError):
            pass

    threading.Thread(target=events, daemon=True).start()
    stop.wait()
    if FAULT == "hangs":
        threading.Event().wait()
    if FAULT == "crashes":
        os.kill(os.getpid(), signal.SIGSEGV)
    notify("STOPPING=1")
    if FAULT == "slow-stop":
        time.sleep(6)
    if FAULT != "no-close":
        gateway.send_frame(0x8, struct.pack("!H", 1000))
        time.sleep(0.2)
    gateway.conn.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
