#pragma once

#include <string>

// Where HEALTH_PORT names a TCP port, the bot answers an HTTP GET there, as
// a Kubernetes probe asks: 200 while it is connected and its gateway
// healthy (what feeds systemd's watchdog), 503 while it starts, reconnects
// or stops, and nothing at all when the process is stuck. It reads no more
// than a request line and headers, and says nothing else.
// Returns "" (listening, or HEALTH_PORT unset), or the one line that says
// why the setting or its port cannot be used.
std::string startHealthEndpoint();
