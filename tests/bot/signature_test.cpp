// The check of what Discord signs: a key made here signs, and each way a
// request can be other than what was signed is refused.
#include "../../bot/http/InteractionSignature.h"
#include "ed25519_signer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Signs with key pairs made for the run and checks three things apart: that signs() accepts a
// signature only over the timestamp followed by the body, that fromHex() refuses keys that are not
// 64 hex digits, and that freshTimestamp() bounds how far a timestamp may lie from now. The
// present time is passed in as an argument, so that test does not depend on the clock.
TEST(InteractionSignature, SignsOnlyWhatWasSigned)
{
    const ed25519::Signer discord;
    const ed25519::Signer stranger;
    const auto check = http::InteractionSignature::fromHex(discord.publicHex());
    ASSERT_TRUE(check.has_value());
    const std::string timestamp = "1767225600";
    const std::string body = R"({"type":1})";
    const std::string good = discord.sign(timestamp + body);
    std::string flipped = good;
    // Still a hex digit, so the refusal comes from the check of the signature and not from
    // decoding.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    std::string upper = good;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    struct Case {
        const char* what;
        std::string signature, timestamp, body;
        bool signs;
    };
    // 126 digits make 63 whole bytes, one too few. With an empty timestamp the bytes checked equal
    // those signed, so that case is refused only if the timestamp is required in itself.
    const std::vector<Case> cases = {
        {"as signed", good, timestamp, body, true},
        {"in upper-case hex", upper, timestamp, body, true},
        {"another key's", stranger.sign(timestamp + body), timestamp, body, false},
        {"one digit changed", flipped, timestamp, body, false},
        {"cut short", good.substr(0, 126), timestamp, body, false},
        {"one digit more", good + "0", timestamp, body, false},
        {"not hex", std::string(128, 'g'), timestamp, body, false},
        {"none", "", timestamp, body, false},
        {"another timestamp", good, "1767225601", body, false},
        {"no timestamp, the body alone signed", discord.sign(body), "", body, false},
        {"a body with a byte more", good, timestamp, body + " ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check->signs(c.signature, c.timestamp, c.body), c.signs) << c.what;
    }
}

TEST(InteractionSignature, KeysThatAreNoKey)
{
    const ed25519::Signer discord;
    const std::string hex = discord.publicHex();
    EXPECT_FALSE(http::InteractionSignature::fromHex(hex.substr(0, 63)));
    EXPECT_FALSE(http::InteractionSignature::fromHex(hex + "0"));
    // Still 64 characters, so a check of length alone would let it by.
    EXPECT_FALSE(http::InteractionSignature::fromHex(" " + hex.substr(1)));
    EXPECT_FALSE(http::InteractionSignature::fromHex(""));
}

TEST(InteractionSignature, TimestampsWithinFiveMinutes)
{
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1767225600));
    struct Case {
        const char* timestamp;
        bool fresh;
    };
    // now is 1767225600: 300 seconds either way are accepted, 301 are not. The last value is too
    // large for int64_t.
    const std::vector<Case> cases = {
        {"1767225600", true},   {"1767225300", true},
        {"1767225299", false},  {"1767225900", true},
        {"1767225901", false},  {"", false},
        {"-1767225600", false}, {"1767225600.5", false},
        {" 1767225600", false}, {"99999999999999999999", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(http::freshTimestamp(c.timestamp, now), c.fresh) << "'" << c.timestamp << "'";
    }
}

} // namespace
