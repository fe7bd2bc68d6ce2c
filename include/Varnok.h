#pragma once

#include "Bot.h"

#ifndef __cpp_threadsafe_static_init
// getInstance relies on thread-safe initialisation of local statics.
#error "build Varnok without -fno-threadsafe-statics"
#endif

// The bot itself: one object per process, reached only through getInstance.
class Varnok : public IBot
{
public:
    static Varnok* getInstance()
    {
        // A function-local static gives thread-safe, once-only construction;
        // later calls only read the guard.
        static Varnok instance;
        return &instance;
    }

private:
    // Private and user-written, so that nothing but getInstance can make or
    // end a Varnok, not even a derived class. The copy constructor is only
    // declared: a copy made inside the class fails to link.
    Varnok() {}            // NOLINT(modernize-use-equals-default)
    Varnok(const Varnok&); // NOLINT(modernize-use-equals-delete)
    ~Varnok() {}           // NOLINT(modernize-use-equals-default)
};
