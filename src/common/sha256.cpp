/*
 * Wraps OpenSSL's EVP digest behind a hidden Context, so users of the class need no OpenSSL
 * header. The constructor starts a digest, update feeds it, and hex_digest finishes it and starts
 * the next in the same context.
 */
#include "common/sha256.h"

#include <new>
#include <openssl/evp.h>

namespace vmq {

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // Without a context or the algorithm nothing can be hashed; treat it as out of memory.
    if (context_->ctx == nullptr || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

// Defined here because unique_ptr can only delete Context where its type is complete.
Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(context_->ctx, data, size);
}

std::string Sha256::hex_digest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(context_->ctx, digest, &size);
    // A finished context takes no more data until it is initialised again.
    EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (unsigned i = 0; i < size; ++i) {
        // High half first, then low, with leading zeros kept: byte 0x0a gives "0a".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.hex_digest();
}

} // namespace vmq
