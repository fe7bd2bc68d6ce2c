#include "include/Varnok.h"

struct Holder {
    Varnok bot;
};

Holder* makeOne()
{
    return new Holder;
}
