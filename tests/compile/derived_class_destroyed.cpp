#include "include/Varnok.h"

class MyBot : public Varnok
{
public:
    MyBot();
};

void dropOne(MyBot* bot)
{
    delete bot;
}
