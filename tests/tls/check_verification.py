"""The program's certificate check, through DPP's own clients: its https
client and its websocket client, each against a local TLS server whose
certificate is, in turn, self-signed for another name, signed by the test
CA for another name, expired, and right (the test CA trusted through
SSL_CERT_FILE). Only the right one may see a byte of the request; and the
same client built without the check must reach the self-signed one, or this
test could not fail.
    check_verification.py CLIENT CLIENT-WITHOUT-THE-CHECK
Runs in a network namespace of its own, where localhost is loopback on
every machine; skipped (77) where none can be made.
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "local-discord"))
import local_discord  # noqa: E402

CLIENT, UNCHECKED_CLIENT = sys.argv[1:3]
DEADLINE_S = 20


class CertificateCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.certificates = local_discord.make_certificates(cls.scratch.name, names=("localhost",))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def connect(self, client, mode, certificate):
        """Runs client against a server with certificate; returns its exit
        status, its output, and what the server recorded."""
        with local_discord.LocalDiscord(*self.certificates[certificate], port=0) as server:
            env = dict(os.environ, SSL_CERT_FILE=str(self.certificates["ca"][0]))
            env.pop("SSL_CERT_DIR", None)
            done = subprocess.run([client, mode, "localhost", str(server.port)], env=env, capture_output=True,
                                  text=True, timeout=DEADLINE_S)
            # The server records on threads of its own: what it saw is read
            # once it has seen the end of the client's try.
            if done.returncode != 0:
                server.record.wait_for("handshake_failed", DEADLINE_S)
            elif mode == "wss":
                server.record.wait_for("identify", DEADLINE_S)
            return done.returncode, done.stdout + done.stderr, server.record.events()

    def test_refused_peers_see_nothing(self):
        for mode in ("https", "wss"):
            for certificate in ("self_signed", "other_name", "expired"):
                with self.subTest(mode=mode, certificate=certificate):
                    status, output, events = self.connect(CLIENT, mode, certificate)
                    self.assertEqual(status, 1, output)
                    self.assertEqual([e["kind"] for e in events], ["handshake_failed"], output)

    def test_trusted_peer_gets_the_request(self):
        for mode, kind in (("https", "request"), ("wss", "identify")):
            with self.subTest(mode=mode):
                status, output, events = self.connect(CLIENT, mode, "discord")
                self.assertEqual(status, 0, output)
                sent = [e for e in events if e["kind"] == kind]
                self.assertTrue(sent, f"the server saw no {kind}: {events}")
                if kind == "request":
                    self.assertEqual(sent[0]["authorization"], "Bot tls-probe-token")
                else:
                    self.assertEqual(sent[0]["token"], "tls-probe-token")

    def test_canary_without_the_check_reaches_any_peer(self):
        for mode in ("https", "wss"):
            with self.subTest(mode=mode):
                status, output, events = self.connect(UNCHECKED_CLIENT, mode, "self_signed")
                self.assertEqual(status, 0, f"{output} {events}")


if __name__ == "__main__":
    local_discord.isolate()
    unittest.main(argv=sys.argv[:1], verbosity=2)
