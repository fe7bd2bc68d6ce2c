// Does what the sanitizer stages must catch, as its argument asks:
// "overflow" writes past a heap block (AddressSanitizer), "overflow-int"
// overflows a signed int (UndefinedBehaviorSanitizer) and "race" has two
// threads write one int unguarded (ThreadSanitizer). The overflow aborts the
// program only if it was built not to recover, whatever UBSAN_OPTIONS says.
#include <atomic>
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
        // A volatile write, which no optimiser drops, so that memcheck
        // sees it too.
        volatile char* block = new char[8];
        block[argc + 6] = 'x';
        delete[] block;
    } else if (std::strcmp(what, "overflow-int") == 0) {
        int big = INT_MAX - 1 + argc;
        big += argc;
        std::printf("%d\n", big);
    } else if (std::strcmp(what, "race") == 0) {
        // The other thread writes only once this one has: a relaxed flag
        // orders the two in time but, as it synchronises nothing, not for
        // ThreadSanitizer, which then sees both writes, the second racing
        // the first, on every run.
        std::atomic<bool> written{false};
        std::thread other([&written] {
            while (!written.load(std::memory_order_relaxed)) {
                std::this_thread::yield();
            }
            shared = 1;
        });
        shared = 2;
        written.store(true, std::memory_order_relaxed);
        other.join();
    }
    return 0;
}
