#pragma once

#include <functional>
#include <string>

// Where HEALTH_PORT names a TCP port, the bot answers an HTTP GET there, as
// a Kubernetes probe asks: 200 while it is connected and its gateway
// healthy (what feeds systemd's watchdog), or while its interactions
// endpoint answers, 503 while it starts, reconnects or stops, and nothing
// at all when the process is stuck. GET /metrics gives the same, and the
// counts that a source adds, in Prometheus's text format.
// Returns "" (listening, or HEALTH_PORT unset), or the one line that says
// why the setting or its port cannot be used.
std::string startHealthEndpoint();

// Lines of Prometheus's text format that /metrics adds, made at each scrape.
void addMetrics(std::function<std::string()> lines);

// What metrics are called: the program's name, as Prometheus spells a name.
std::string metricPrefix();
