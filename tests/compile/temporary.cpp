#include "include/Varnok.h"

void useATemporary()
{
    Varnok{}.test();
}
