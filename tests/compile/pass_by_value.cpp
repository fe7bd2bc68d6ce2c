#include "include/Varnok.h"

void take(Varnok bot);

void passIt()
{
    take(*Varnok::getInstance());
}
