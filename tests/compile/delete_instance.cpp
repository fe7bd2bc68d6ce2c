#include "include/Varnok.h"

void deleteIt()
{
    delete Varnok::getInstance();
}
