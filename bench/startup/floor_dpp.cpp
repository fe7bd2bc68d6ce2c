// Floor 3: floor 1 with DPP included and linked, to separate what loading an
// installed DPP costs from what the program adds to it.
#include <dpp/dpp.h>

#include <iostream>

int main()
{
    std::cout << "\xEC\x9E\x91\xEB\x8F\x99\xED\x95\xA8";
}
