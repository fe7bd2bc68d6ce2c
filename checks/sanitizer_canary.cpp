// Does what the sanitizer stages must catch, as its argument asks:
// "overflow" writes past a heap block (AddressSanitizer), "overflow-int"
// overflows a signed int (UndefinedBehaviorSanitizer) and "race" has two
// threads write one int unguarded (ThreadSanitizer).
#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

int shared = 0;

} // namespace

int main(int argc, char** argv)
{
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "overflow") == 0) {
        auto* block = new char[8];
        block[argc + 6] = 'x';
        delete[] block;
    } else if (std::strcmp(what, "overflow-int") == 0) {
        int big = INT_MAX - 1 + argc;
        big += argc;
        std::printf("%d\n", big);
    } else if (std::strcmp(what, "race") == 0) {
        std::thread other([] { shared = 1; });
        shared = 2;
        other.join();
    }
    return 0;
}
