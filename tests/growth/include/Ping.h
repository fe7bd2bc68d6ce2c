#pragma once

// Answers the slash command /ping with "Pong!": connects to Discord with
// Token and runs until the process is stopped.
void runPingBot();
