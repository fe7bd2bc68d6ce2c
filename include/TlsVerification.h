#pragma once

#include <string>

// DPP's TLS client checks no certificate, so it would hand the bot token to
// whoever answers for discord.com. The program mends that with its own
// SSL_connect (TlsVerification.cpp), which libdpp binds ahead of libssl's:
// every connection DPP opens checks its peer's chain against the system's
// trust store (OpenSSL's default file and directory; SSL_CERT_FILE and
// SSL_CERT_DIR each replace one of them) and the host name it connects to,
// and a peer that fails ends the handshake before a byte of the request is
// sent. A connection that another library set up to verify for itself
// keeps its own trust store; every handshake must still end with a peer
// certificate that verified.

// "" when the SSL_connect that libdpp calls is the program's own and
// libssl's is at hand; otherwise why no certificate would be checked.
// Call it before DPP opens a connection.
std::string tlsVerificationProblem();

// Why a peer was last refused, as "HOST: REASON", or "" when none was since
// the previous call; each refusal is given once.
std::string takeRefusedPeer();

// Why the connection under this thread's last handshake failed, as
// "HOST: WHY" (say, "discord.com: Connection refused"), or "" when none did
// since the previous call. DPP itself says only "SSL_connect error".
std::string takeUnreachedPeer();
