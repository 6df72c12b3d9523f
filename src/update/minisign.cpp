/*
 * Parses minisign key and signature files and checks a file on disk against them. Both parsers
 * undo two layers of base64: the outer one yields the text file, and the lines inside it hold
 * base64 of their own. verify_minisign takes the parsed structs, picks the file's bytes or their
 * hash as the message, and checks two Ed25519 signatures with the same key. Nothing is kept
 * between calls.
 */
#include "update/minisign.h"

#include "common/file_io.h"
#include "common/unique_fd.h"
#include "update/base64.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <openssl/evp.h>
#include <unistd.h>
#include <vector>

namespace vmq {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
// The trailing space is part of this prefix, so the stored comment starts at its first signed
// character.
constexpr std::string_view trusted_prefix = "trusted comment: ";

// The lines are views into the caller's text, which must outlive them. A final newline adds no
// empty line ("a\nb\n" gives two), but blank lines in between are kept and shift the positions the
// parsers index.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A carriage return left in place would make the base64 lines undecodable and would become
        // part of the trusted comment, breaking its signature.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (nl == std::string_view::npos) {
            break;
        }
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// Reads exactly N bytes without a check, so callers must verify the length first.
template <std::size_t N> void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
    for (std::size_t i = 0; i < N; ++i) {
        out[i] = static_cast<std::uint8_t>(from[i]);
    }
}

std::string hex_key_id(const std::array<std::uint8_t, 8>& id) {
    // minisign prints the id as a little-endian 64-bit number.
    std::string out;
    char buf[3];
    // Walks from the last byte to the first, so bytes 01 02 up to 08 print as 0807060504030201.
    // The decrement sits in the test, so the unsigned index is never used after passing zero.
    for (std::size_t i = id.size(); i-- > 0;) {
        std::snprintf(buf, sizeof buf, "%02X", id[i]);
        out += buf;
    }
    return out;
}

// These deleters let unique_ptr release the OpenSSL objects on every early return.
struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
struct MdFree {
    void operator()(EVP_MD* p) const { EVP_MD_free(p); }
};

// False means either a mismatch or an OpenSSL setup failure; the caller cannot tell which.
bool ed25519_verify(const MinisignPublicKey& key, const std::array<std::uint8_t, 64>& sig,
                    const unsigned char* msg, std::size_t len) {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL accepts no
    // separate digest for it.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    // Ed25519 is verified in one call over the complete message. The result can be negative on
    // error, so only an exact 1 counts as a match.
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), msg, len) == 1;
}

// The legacy form signs the raw bytes, so the file has to be in memory as a whole. An empty
// optional from read_file is treated as a failure, like a read error.
Result<std::vector<unsigned char>> read_whole(const std::filesystem::path& file) {
    Result<std::optional<std::string>> read = read_file(file);
    if (!read.ok() || !read.value()) {
        return fail("cannot read " + file.string() + " for signature verification");
    }
    const std::string& bytes = *read.value();
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// Hashes in pieces of 64 KiB, so memory use does not grow with the size of the package.
Result<std::vector<unsigned char>> blake2b_512_of(const std::filesystem::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return fail("cannot open " + file.string() + " for signature verification");
    }
    // EVP_MD_fetch hands over a reference that must be freed, and gives null when no provider
    // offers the algorithm.
    std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!md || !ctx || EVP_DigestInit_ex(ctx.get(), md.get(), nullptr) != 1) {
        return fail("BLAKE2b-512 is not available");
    }
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf.data(), buf.size());
        // A signal interrupted the read before any data arrived, so trying again loses nothing.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return fail("cannot read " + file.string() + " for signature verification");
        }
        if (n == 0) {
            break;
        }
        if (EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n)) != 1) {
            return fail("BLAKE2b-512 hashing failed");
        }
    }
    std::vector<unsigned char> digest(64);
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1 || len != 64) {
        return fail("BLAKE2b-512 hashing failed");
    }
    return digest;
}

} // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view base64_key_file) {
    auto file = decode_base64(base64_key_file);
    if (!file.ok()) {
        return fail("Invalid public key: " + file.error());
    }
    auto lines = split_lines(file.value());
    // The line count is tested first because the indexing below relies on it. Lines after the
    // second are ignored.
    if (lines.size() < 2 || !lines[0].starts_with(untrusted_prefix)) {
        return fail("Invalid public key: expected a comment line followed by the key line");
    }
    auto raw = decode_base64(lines[1]);
    if (!raw.ok()) {
        return fail("Invalid public key: " + raw.error());
    }
    const std::string& bytes = raw.value();
    // 2 bytes of algorithm, 8 of key id and 32 of key make 42. The fixed offsets below depend on
    // this exact size.
    if (bytes.size() != 42) {
        return fail("Invalid public key: the key line does not hold 42 bytes");
    }
    if (bytes.compare(0, 2, "Ed") != 0) {
        return fail("Invalid public key: unsupported signature algorithm");
    }
    MinisignPublicKey key;
    copy_bytes(key.key_id, std::string_view(bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(bytes).substr(10, 32));
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view base64_signature_file) {
    auto file = decode_base64(base64_signature_file);
    if (!file.ok()) {
        return fail("Invalid signature: " + file.error());
    }
    auto lines = split_lines(file.value());
    if (lines.size() < 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return fail(
            "Invalid signature: expected a comment, the signature, a trusted comment and its signature");
    }
    auto raw = decode_base64(lines[1]);
    if (!raw.ok()) {
        return fail("Invalid signature: " + raw.error());
    }
    const std::string& bytes = raw.value();
    // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
    if (bytes.size() != 74) {
        return fail("Invalid signature: the signature line does not hold 74 bytes");
    }
    MinisignSignature sig;
    // The case of the second letter decides: "ED" signs the hash, "Ed" the file itself. Mixing
    // them up would check the signature against the wrong message.
    if (bytes.compare(0, 2, "ED") == 0) {
        sig.prehashed = true;
    } else if (bytes.compare(0, 2, "Ed") != 0) {
        return fail("Invalid signature: unsupported signature algorithm");
    }
    copy_bytes(sig.key_id, std::string_view(bytes).substr(2, 8));
    copy_bytes(sig.signature, std::string_view(bytes).substr(10, 64));
    sig.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    auto global = decode_base64(lines[3]);
    if (!global.ok()) {
        return fail("Invalid signature: " + global.error());
    }
    // This line carries no algorithm or key id, just the 64 signature bytes.
    if (global.value().size() != 64) {
        return fail("Invalid signature: the global signature does not hold 64 bytes");
    }
    copy_bytes(sig.global_signature, global.value());
    return sig;
}

Result<void> verify_minisign(const std::filesystem::path& file, const MinisignSignature& signature,
                             const MinisignPublicKey& key) {
    // Comparing ids first gives a clear message before the file is read. The id is only a label;
    // the signature checks below decide.
    if (signature.key_id != key.key_id) {
        return fail("The package was signed with another key (key id " + hex_key_id(signature.key_id) +
                    ", expected " + hex_key_id(key.key_id) + ")");
    }
    // Both branches return the same type, so the check below works alike on a 64-byte digest and
    // on a whole file.
    auto message = signature.prehashed ? blake2b_512_of(file) : read_whole(file);
    if (!message.ok()) {
        return message.err();
    }
    if (!ed25519_verify(key, signature.signature, message.value().data(), message.value().size())) {
        return fail("Signature verification failed: the package does not match its signature");
    }
    // The global signature covers the 64 signature bytes followed directly by the comment text,
    // without its prefix. A comment taken from another signature therefore fails.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!ed25519_verify(key, signature.global_signature, global.data(), global.size())) {
        return fail("Signature verification failed: the trusted comment does not match its signature");
    }
    return ok();
}

} // namespace vmq
