/*
 * Verifies Ed25519 signatures on posted interactions and, separately, how far their timestamps are
 * from the present. A key is decoded and tried once in fromHex, so the instance it returns holds
 * 32 bytes that OpenSSL has accepted; signs builds a fresh OpenSSL key and context from them on
 * each call. Neither check includes the other: signs does not judge a timestamp's age, and
 * freshTimestamp does not look at the signature, so a caller needs both.
 */
#include "InteractionSignature.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace http {

namespace {

constexpr auto replayWindow = std::chrono::minutes(5);

// Hex digits to bytes: exactly size of them, or std::nullopt.
std::optional<std::vector<unsigned char>> bytesOf(std::string_view hex, size_t size)
{
    // Checking the length first keeps hex[2 * i + 1] within the text in the loop below, and
    // refuses an odd number of digits.
    if (hex.size() != size * 2) {
        return std::nullopt;
    }
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        const int high = digit(hex[2 * i]);
        const int low = digit(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The high digit comes first: "a7" gives 10 * 16 + 7 = 167.
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return bytes;
}

} // namespace

std::optional<InteractionSignature> InteractionSignature::fromHex(std::string_view hex)
{
    const auto bytes = bytesOf(hex, 32);
    if (!bytes) {
        return std::nullopt;
    }
    // A key OpenSSL cannot take is refused now, not at the first request.
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes->data(), bytes->size());
    if (key == nullptr) {
        return std::nullopt;
    }
    EVP_PKEY_free(key);
    std::array<unsigned char, 32> raw{};
    std::copy(bytes->begin(), bytes->end(), raw.begin());
    return InteractionSignature(raw);
}

bool InteractionSignature::signs(std::string_view signatureHex, std::string_view timestamp,
                                 std::string_view body) const
{
    const auto signature = bytesOf(signatureHex, 64);
    if (!signature || timestamp.empty()) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing, and OpenSSL refuses a
    // digest named here.
    if (!pkey || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    // Ed25519 signs in one pass: the message whole, timestamp first.
    std::string message;
    message.reserve(timestamp.size() + body.size());
    message.append(timestamp).append(body);
    // Only 1 is a match; 0 means that the signature does not fit and a negative value that the
    // call failed, so comparing with 1 turns both into false.
    return EVP_DigestVerify(context.get(), signature->data(), signature->size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool freshTimestamp(std::string_view timestamp, std::chrono::system_clock::time_point now)
{
    if (timestamp.empty() || timestamp.size() > 12) {
        return false;
    }
    long long seconds = 0;
    for (const char c : timestamp) {
        if (c < '0' || c > '9') {
            return false;
        }
        seconds = seconds * 10 + (c - '0');
    }
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
    // Subtracting the earlier time from the later holds a timestamp ahead of now to the same limit
    // as one behind it: exactly 300 seconds off still passes, 301 does not.
    const auto off = at > now ? at - now : now - at;
    return off <= replayWindow;
}

} // namespace http
