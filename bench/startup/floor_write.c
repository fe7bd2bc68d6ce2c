/* Floor 2: one write of the 9 bytes, to show what starting any dynamically
   linked process costs. */
#include <unistd.h>

int main(void)
{
    static const char message[] = "\xEC\x9E\x91\xEB\x8F\x99\xED\x95\xA8";
    return write(1, message, sizeof message - 1) == (ssize_t)(sizeof message - 1) ? 0 : 1;
}
