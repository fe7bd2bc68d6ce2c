#include "Bot.h"

#include <iostream>

// Called on a bot, as every bot is tested, though it needs none of its state.
void IBot::test() // NOLINT(readability-convert-member-functions-to-static)
{
    // The message is UTF-8 bytes; a narrow stream passes them through
    // unconverted whatever the locale. Flushing is the caller's business.
    std::cout << "\xEC\x9E\x91\xEB\x8F\x99\xED\x95\xA8"; // 작동함
}
