#include "include/Varnok.h"

Varnok* makeOne()
{
    return new Varnok;
}
