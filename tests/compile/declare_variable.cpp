#include "include/Varnok.h"

void makeOne()
{
    Varnok bot;
}
