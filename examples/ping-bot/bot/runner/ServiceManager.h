#pragma once

#include <syslog.h> // the priorities: LOG_ERR, LOG_WARNING, LOG_NOTICE, LOG_INFO

#include <string>

// What the bot tells whoever runs it: a service manager, a container
// engine or a terminal.

// One line on standard error, "NAME: LINE", written whole from any thread.
// Where standard error is the journal (JOURNAL_STREAM names it), the line
// starts with its priority, "<N>", which the journal takes as the entry's.
void say(int priority, const std::string& line);

// From now on, every line said and every status told has each copy of the
// token replaced with "<token>": whatever text DPP or a peer hands the bot
// to report cannot carry it into the journal. Set before the threads start.
void keepOutOfReports(const std::string& token);

namespace runner {
// text with every copy of the token replaced.
std::string withoutToken(std::string text, const std::string& token);
} // namespace runner

// Where standard output is the journal, ends the line that the self-test
// left open, so that the journal keeps it an entry of its own.
void endJournalLineOfOutput();

// The service manager's notify protocol (sd_notify), where NOTIFY_SOCKET
// names a socket, as under Type=notify or podman --sdnotify=container;
// nothing elsewhere.
void notifyReady(const std::string& status); // READY=1, with STATUS=
void notifyStatus(const std::string& status);
// STATUS=, and that the start, still going on, needs moreSeconds beyond now
// (EXTEND_TIMEOUT_USEC=): a bot of many shards identifies one per 5 s.
void notifyStarting(const std::string& status, unsigned moreSeconds);
void notifyStopping();
// WATCHDOG=1, at most once per half of the period that WATCHDOG_USEC
// gives (where WATCHDOG_PID, if set, names this process).
void notifyWatchdog();

// What the watchdog hears, for a probe that asks: connected, not stopping,
// and healthy within the last 10 s.
bool reportsHealthy();
