#include "include/Varnok.h"

Varnok* copyIt()
{
    return new Varnok(*Varnok::getInstance());
}
