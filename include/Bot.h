#pragma once

// Every bot is an IBot. It holds no state, so creating, copying or
// destroying one runs no code.
class IBot
{
public:
    // Reports on standard output that the bot works.
    void test();
};
