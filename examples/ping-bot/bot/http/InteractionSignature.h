#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// The application's Ed25519 public key, as the Developer Portal shows it,
// and the check Discord asks of every interaction it posts: the signature
// in X-Signature-Ed25519 over X-Signature-Timestamp followed by the body,
// byte for byte as received.
class InteractionSignature
{
public:
    // 64 hex digits, either case; std::nullopt for anything else.
    static std::optional<InteractionSignature> fromHex(std::string_view hex);

    // Whether signatureHex (128 hex digits) signs timestamp + body. A
    // missing, short or malformed signature never does.
    [[nodiscard]] bool signs(std::string_view signatureHex, std::string_view timestamp,
                             std::string_view body) const;

private:
    explicit InteractionSignature(const std::array<unsigned char, 32>& raw) : key(raw) {}
    std::array<unsigned char, 32> key;
};

// Whether X-Signature-Timestamp (seconds since the epoch, digits alone) is
// within 5 minutes of now: an older one is a request replayed.
bool freshTimestamp(std::string_view timestamp, std::chrono::system_clock::time_point now);

} // namespace http
