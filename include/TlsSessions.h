#pragma once

#include <openssl/ssl.h>

// DPP opens a new TLS connection for each REST call, an interaction's
// answer included. So that each need not be a full handshake (the chain
// sent and verified, a signature made), the sessions of connections whose
// peer the program verified are kept, per host name and port, and the next
// connection to the same host and port offers one. A resumed session stands
// for the certificate verified when it was made: it is never offered to
// another host or port, nor kept from a connection that the program did
// not verify itself.

// Before the handshake of a connection that the program verifies, marked
// so in its ex_data at verifiedIndex: offers it a session kept for its host
// and port, if any, and has its context keep the sessions that such
// connections get.
void resumeVerifiedSession(SSL* ssl, const char* host, int verifiedIndex);
