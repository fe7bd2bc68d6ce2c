/*
 * Makes a throwaway key pair with OpenSSL and signs messages with it, so that a test can hand over
 * the public half and then send requests that verify against it.
 */
#pragma once

// An Ed25519 key pair made for a test, as the Developer Portal holds the
// application's: its public key in hex, and signatures in hex.
#include <openssl/evp.h>

#include <string>

namespace ed25519 {

inline std::string hexOf(const unsigned char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        // High nibble first, two digits a byte: 0xa7 gives "a7", 0x05 gives "05".
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0f];
    }
    return hex;
}

struct Signer {
    Signer()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &key);
        EVP_PKEY_CTX_free(context);
    }
    ~Signer() { EVP_PKEY_free(key); }
    // Not copyable, since two owners would free the same key twice.
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    [[nodiscard]] std::string publicHex() const
    {
        unsigned char raw[32];
        size_t size = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &size);
        return hexOf(raw, size);
    }

    [[nodiscard]] std::string sign(const std::string& message) const
    {
        unsigned char signature[64];
        size_t size = sizeof signature;
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // The digest is null because Ed25519 hashes the message itself; it signs only in one shot,
        // not in updates.
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(context, signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        EVP_MD_CTX_free(context);
        return hexOf(signature, size);
    }

    // Null before the constructor's body runs, which makes EVP_PKEY_keygen allocate the key.
    EVP_PKEY* key = nullptr;
};

} // namespace ed25519
