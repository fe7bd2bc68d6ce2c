#include "include/Varnok.h"

class MyBot : public Varnok
{};

void makeOne()
{
    MyBot bot;
}
