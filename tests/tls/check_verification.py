"""The program's certificate check, through DPP's own clients: its https
client and its websocket client, each against a local TLS server for
gateway.discord.gg, one row of a table per certificate, trust store or
build. A refused peer must see no byte of the request, and the client must
say why it refused; an accepted one must get the request with the token.
The same client built without the check must reach a self-signed server,
or this test could not fail. A session is resumed only with the host whose
certificate was verified when it was made.
    check_verification.py CLIENT UNCHECKED HIDDEN UNEXPORTED SHIM
HIDDEN is the client built with hidden symbols, UNEXPORTED with a version
script that makes its SSL_connect local, SHIM a library that weakens
verification when preloaded.
Runs in a network namespace of its own, where gateway.discord.gg is
loopback on every machine; skipped (77) where none can be made.
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "local-discord"))
import local_discord  # noqa: E402

CLIENT, UNCHECKED, HIDDEN, UNEXPORTED, SHIM = (os.path.abspath(path) for path in sys.argv[1:6])
HOST = "gateway.discord.gg"
DEADLINE_S = 20


def make_hostile_certificates(directory, trusted):
    """Certificates beside make_certificates' that a careless check takes:
    the right name on an untrusted chain, self-signed, in the CN alone, as
    a partial wildcard, and a leaf whose intermediate is not sent. Also the
    good counterparts: a full wildcard, and the leaf sent with its chain.
    Returns {label: (cert file, key file)}."""
    directory = pathlib.Path(directory)

    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    def key(label):
        run("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", str(directory / f"{label}.key"))
        return directory / f"{label}.key"

    def self_signed(label, subject, extensions=()):
        run("req", "-x509", "-key", str(key(label)), "-days", "2", "-subj", subject, *extensions,
            "-out", str(directory / f"{label}.pem"))

    def signed(label, issuer, subject, extensions):
        run("req", "-new", "-key", str(key(label)), "-subj", subject, "-out", str(directory / f"{label}.csr"))
        (directory / f"{label}.ext").write_text("\n".join(extensions) + "\n")
        run("x509", "-req", "-in", str(directory / f"{label}.csr"), "-CA", str(issuer[0]), "-CAkey", str(issuer[1]),
            "-CAcreateserial", "-days", "2", "-extfile", str(directory / f"{label}.ext"),
            "-out", str(directory / f"{label}.pem"))

    def made(label):
        return directory / f"{label}.pem", directory / f"{label}.key"

    ca = ("basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign")
    self_signed("untrusted_ca", "/CN=Untrusted test CA", [f"-addext={e}" for e in ca])
    signed("untrusted_chain", made("untrusted_ca"), f"/CN={HOST}", [f"subjectAltName=DNS:{HOST}"])
    self_signed("self_signed_right_name", f"/CN={HOST}", [f"-addext=subjectAltName=DNS:{HOST}"])
    signed("cn_only", trusted, f"/CN={HOST}", ["basicConstraints=CA:FALSE"])
    signed("partial_wildcard", trusted, "/CN=gate*.discord.gg", ["subjectAltName=DNS:gate*.discord.gg"])
    signed("wildcard", trusted, "/CN=*.discord.gg", ["subjectAltName=DNS:*.discord.gg"])
    signed("intermediate", trusted, "/CN=Test intermediate CA", ca)
    signed("leaf_alone", made("intermediate"), f"/CN={HOST}", [f"subjectAltName=DNS:{HOST}"])
    chain = directory / "leaf_with_chain.pem"
    chain.write_bytes((directory / "leaf_alone.pem").read_bytes() + (directory / "intermediate.pem").read_bytes())
    labels = ("untrusted_ca", "untrusted_chain", "self_signed_right_name", "cn_only", "partial_wildcard", "wildcard", "leaf_alone")
    certificates = {label: made(label) for label in labels}
    certificates["leaf_with_chain"] = (chain, directory / "leaf_alone.key")
    return certificates


ACCEPTED = None
# (row, certificate, client, trust store, preload, why it is refused or ACCEPTED)
# The trust store: "ca", the test CA as SSL_CERT_FILE with an empty
# SSL_CERT_DIR; or (file, directory) as the row's own.
ROWS = [
    ("right name, trusted chain", "discord", CLIENT, "ca", None, ACCEPTED),
    ("full wildcard", "wildcard", CLIENT, "ca", None, ACCEPTED),
    ("leaf sent with its intermediate", "leaf_with_chain", CLIENT, "ca", None, ACCEPTED),
    ("right name, untrusted chain", "untrusted_chain", CLIENT, "ca", None, "unable to get local issuer certificate"),
    ("right name, self-signed", "self_signed_right_name", CLIENT, "ca", None, "self-signed certificate"),
    ("self-signed for another name", "self_signed", CLIENT, "ca", None, "self-signed certificate"),
    ("another name", "other_name", CLIENT, "ca", None, "hostname mismatch"),
    ("expired", "expired", CLIENT, "ca", None, "certificate has expired"),
    ("name in the CN alone", "cn_only", CLIENT, "ca", None, "hostname mismatch"),
    ("partial wildcard", "partial_wildcard", CLIENT, "ca", None, "hostname mismatch"),
    ("intermediate not sent", "leaf_alone", CLIENT, "ca", None, "unable to get local issuer certificate"),
    ("empty store: /dev/null and an empty directory", "discord", CLIENT, ("/dev/null", "empty"), None,
     "the trust store holds no certificate (file /dev/null, directory "),
    ("empty store: no such file", "discord", CLIENT, ("no-such-file.pem", "empty"), None,
     "the trust store holds no certificate (file no-such-file.pem"),
    ("a preloaded library weakens verification", "self_signed_right_name", CLIENT, "ca", SHIM,
     "self-signed certificate"),
    ("built with hidden symbols: refused", "self_signed_right_name", HIDDEN, "ca", None, "self-signed certificate"),
    ("built with hidden symbols: accepted", "discord", HIDDEN, "ca", None, ACCEPTED),
    ("SSL_connect made local: the client does not start", "discord", UNEXPORTED, "ca", None,
     "not started: the program does not export its SSL_connect"),
]


class CertificateCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        made = pathlib.Path(cls.scratch.name)
        cls.certificates = local_discord.make_certificates(made, names=(HOST,))
        cls.certificates.update(make_hostile_certificates(made, cls.certificates["ca"]))
        cls.empty = made / "empty directory"
        cls.empty.mkdir()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def connect(self, client, mode, certificate, store="ca", preload=None):
        """Runs client against a server with certificate; returns its exit
        status, its output, and what the server recorded."""
        cert_file, cert_dir = (self.certificates["ca"][0], self.empty) if store == "ca" else store
        env = dict(os.environ, SSL_CERT_FILE=str(cert_file),
                   SSL_CERT_DIR=str(self.empty if cert_dir == "empty" else cert_dir))
        env.pop("LD_PRELOAD", None)
        if preload:
            env["LD_PRELOAD"] = preload
            # Under AddressSanitizer the shim comes before its runtime,
            # which would refuse to start: the order is the point here.
            env["ASAN_OPTIONS"] = ":".join(filter(None, (env.get("ASAN_OPTIONS"), "verify_asan_link_order=0")))
        with local_discord.LocalDiscord(*self.certificates[certificate], port=0) as server:
            done = subprocess.run([client, mode, HOST, str(server.port)], env=env, capture_output=True,
                                  text=True, timeout=DEADLINE_S, cwd=self.scratch.name)
            # The server records on threads of its own: what it saw is read
            # once it has seen the end of the client's try.
            if done.returncode == 0:
                server.record.wait_for("identify" if mode == "wss" else "request", DEADLINE_S)
            elif "not started" not in done.stdout:
                server.record.wait_for(("handshake_failed", "connection_ended"), DEADLINE_S)
            return done.returncode, done.stdout + done.stderr, server.record.events()

    def test_table(self):
        for row, certificate, client, store, preload, refusal in ROWS:
            for mode, kind in (("https", "request"), ("wss", "identify")):
                with self.subTest(row, mode=mode):
                    status, output, events = self.connect(client, mode, certificate, store, preload)
                    if refusal is ACCEPTED:
                        self.assertEqual(status, 0, output)
                        sent = [e for e in events if e["kind"] == kind]
                        self.assertTrue(sent, f"the server saw no {kind}: {events}")
                        if kind == "request":
                            self.assertEqual(sent[0]["authorization"], "Bot tls-probe-token")
                        else:
                            self.assertEqual(sent[0]["token"], "tls-probe-token")
                        continue
                    self.assertEqual(status, 1, output)
                    self.assertIn(refusal, output)
                    if not refusal.startswith("not started"):
                        self.assertIn(f"refused: {HOST}: ", output)
                    # Nothing but a handshake that ended: no request byte.
                    ended = ("handshake", "handshake_failed", "connection_ended")
                    self.assertEqual([e["kind"] for e in events if e["kind"] not in ended], [], output)

    def test_a_store_another_library_set_up_is_left_alone(self):
        # A client that trusts only the untrusted CA, which the system's
        # store does not hold: the program's check must not swap the stores.
        pinned = str(self.certificates["untrusted_ca"][0])
        for certificate, accepted in (("untrusted_chain", True), ("discord", False)):
            with self.subTest(certificate):
                env = dict(os.environ, SSL_CERT_FILE=str(self.certificates["ca"][0]), SSL_CERT_DIR=str(self.empty))
                with local_discord.LocalDiscord(*self.certificates[certificate], port=0) as server:
                    done = subprocess.run([CLIENT, "pinned", HOST, str(server.port), pinned], env=env,
                                          capture_output=True, text=True, timeout=DEADLINE_S)
                output = done.stdout + done.stderr
                if accepted:
                    self.assertEqual(done.returncode, 0, output)
                    self.assertIn("answered: HTTP/1.1 200", output)
                else:
                    self.assertEqual(done.returncode, 1, output)
                    self.assertIn("unable to get local issuer certificate", output)

    def test_a_session_is_resumed_only_for_its_host(self):
        # The server's certificate names both hosts: only the client's own
        # bookkeeping keeps a session to the host it verified.
        both = local_discord.make_certificates(pathlib.Path(self.scratch.name) / "both")
        env = dict(os.environ, SSL_CERT_FILE=str(both["ca"][0]), SSL_CERT_DIR=str(self.empty))
        env.pop("LD_PRELOAD", None)
        with local_discord.LocalDiscord(*both["discord"], port=0) as server:
            hosts = [HOST, HOST, "discord.com", HOST, "discord.com"]
            arguments = [part for host in hosts for part in (host, str(server.port))]
            done = subprocess.run([CLIENT, "https-each", *arguments], env=env, capture_output=True, text=True,
                                  timeout=DEADLINE_S)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            resumed = [e["resumed"] for e in server.record.events("handshake")]
        self.assertEqual(resumed, [False, True, False, True, True], done.stdout)

    def test_canary_without_the_check_reaches_any_peer(self):
        for mode in ("https", "wss"):
            with self.subTest(mode=mode):
                status, output, events = self.connect(UNCHECKED, mode, "self_signed_right_name")
                self.assertEqual(status, 0, f"{output} {events}")


if __name__ == "__main__":
    local_discord.isolate()
    unittest.main(argv=sys.argv[:1], verbosity=2)
