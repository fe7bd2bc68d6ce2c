#pragma once

#include <cstdint>

// Discord allows a bot so many session starts (IDENTIFYs) a day; past them
// it resets the bot's token. Whether this process may start its shards
// now, once the budget resets, or never.
struct SessionBudget {
    enum Verdict { StartNow, WaitForReset, Never };

    static Verdict verdict(uint32_t ownShards, uint32_t remaining, uint32_t total)
    {
        if (ownShards <= remaining) {
            return StartNow;
        }
        return ownShards <= total ? WaitForReset : Never;
    }
};
