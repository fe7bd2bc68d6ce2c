// Floor 1: the same 9 bytes through std::cout and nothing else, to show what
// the C++ runtime that the program must use costs.
#include <iostream>

int main()
{
    std::cout << "\xEC\x9E\x91\xEB\x8F\x99\xED\x95\xA8";
}
