// Writes the working message as the program does, and needs DPP's library
// as the program does, through the start-up of DPP's header.
#include <dpp/dpp.h>

#include <iostream>

int main()
{
    std::cout << "\xEC\x9E\x91\xEB\x8F\x99\xED\x95\xA8";
    return dpp::is_valid_config ? 0 : 1;
}
