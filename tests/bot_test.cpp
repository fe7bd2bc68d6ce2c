#include "include/Bot.h"
#include "include/Varnok.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace {

// An IBot is a plain value: making, copying or dropping one runs no code.
static_assert(std::is_empty_v<IBot>);
static_assert(std::is_trivial_v<IBot>);
static_assert(std::is_trivially_copyable_v<IBot>);
static_assert(std::is_trivially_destructible_v<IBot>);
static_assert(!std::is_polymorphic_v<IBot>);
static_assert(!std::has_virtual_destructor_v<IBot>);

// Varnok is an IBot that nobody outside can make, copy or destroy.
static_assert(std::is_base_of_v<IBot, Varnok>);
static_assert(std::is_convertible_v<Varnok*, IBot*>, "IBot must be a public base");
static_assert(!std::is_polymorphic_v<Varnok>);
static_assert(!std::is_default_constructible_v<Varnok>);
static_assert(!std::is_copy_constructible_v<Varnok>);
static_assert(!std::is_move_constructible_v<Varnok>);
static_assert(!std::is_destructible_v<Varnok>);
static_assert(std::is_same_v<decltype(Varnok::getInstance()), Varnok*>);

const std::string workingMessage("\xEC\x9E\x91\xEB\x8F\x99\xED\x95\xA8", 9);

// Collects what is written to std::cout while it lives.
class CapturedCout
{
public:
    CapturedCout() : saved_(std::cout.rdbuf(captured_.rdbuf())) {}
    CapturedCout(const CapturedCout&) = delete;
    CapturedCout& operator=(const CapturedCout&) = delete;
    ~CapturedCout() { std::cout.rdbuf(saved_); }
    std::string text() const { return captured_.str(); }

private:
    std::ostringstream captured_;
    std::streambuf* saved_;
};

TEST(BotSelfTest, WritesExactlyTheWorkingMessagePerCall)
{
    CapturedCout out;
    IBot bot;

    bot.test();
    EXPECT_EQ(out.text(), workingMessage);

    bot.test();
    EXPECT_EQ(out.text(), workingMessage + workingMessage);
}

TEST(BotSelfTest, SingletonWritesTheSameAsAPlainBot)
{
    CapturedCout out;
    IBot* asBot = Varnok::getInstance();

    asBot->test();
    EXPECT_EQ(out.text(), workingMessage);
}

} // namespace
