/*
 * Carries a failure from the thread that meets it to main, and settles how the process ends if a
 * later exception goes uncaught. A permanent failure stores its exit status in stopStatus, which
 * endOnUncaught reads; the two remaining functions judge a close code and a token.
 */
#include "Session.h"

#include <sysexits.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>

namespace runner {

std::atomic<int> stopStatus{-1};

void endOnUncaught()
{
    const int status = stopStatus;
    if (status < 0) {
        std::abort();
    }
    // _Exit runs no destructors and flushes no streams, so buffered output would be lost without
    // this.
    std::cout.flush();
    std::_Exit(status);
}

void Session::wake() const
{
    ::pthread_kill(main, SIGUSR1);
}

void Session::fail(const std::string& why, bool forGood)
{
    // Takes no lock itself. A later report changes neither failure nor permanent, but still wakes
    // main.
    if (failure.empty()) {
        failure = why;
        permanent = forGood;
        if (forGood) {
            stopStatus = EX_CONFIG; // what the stop that follows exits with
        }
    }
    wake();
}

std::string permanentCloseReason(unsigned code)
{
    switch (code) {
    case 4004: return "the token was refused (revoked or wrong): give the bot its current token";
    case 4010: return "the shard was refused as invalid: check the shard settings";
    case 4011: return "Discord requires this bot to be sharded";
    case 4012: return "the gateway API version is not one Discord serves";
    case 4013: return "the intents asked for are invalid";
    case 4014:
        return "the intents asked for are not enabled for this application (Developer Portal, Bot, "
               "Privileged Gateway Intents)";
    default: return {};
    }
}

bool tokenLooksSound(const std::string& token)
{
    // The cast keeps bytes from 0x80 up from comparing as negative where char is signed. An empty
    // token passes.
    return std::all_of(token.begin(), token.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte > 0x20 && byte != 0x7f;
    });
}

} // namespace runner
