#include "include/Varnok.h"

void copyIt()
{
    Varnok copy(*Varnok::getInstance());
}
