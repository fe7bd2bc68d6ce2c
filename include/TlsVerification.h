#pragma once

#include <string>

// DPP's TLS client checks no certificate, so it would hand the bot token to
// whoever answers for discord.com. The program mends that with its own
// SSL_connect (TlsVerification.cpp), which libdpp binds ahead of libssl's:
// every connection DPP opens checks its peer's chain against the system's
// trust store (OpenSSL's default paths: SSL_CERT_FILE and SSL_CERT_DIR name
// another) and the host name it connects to, and a peer that fails ends
// the handshake before a byte of the request is sent.

// Why the last peer was refused, as "HOST: REASON", or "" while none was.
std::string lastRefusedPeer();
