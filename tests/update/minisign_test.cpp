/*
 * Checks minisign verification end to end with keys and signatures made by the real tool. The
 * fixture makes two key pairs and one package; verify() chains the parsers and the file check, so
 * a test sees one error whichever stage refuses. The tamper table changes the key, the signature
 * or the package just after a good signing, and expects the error that belongs to the changed
 * piece.
 */
#include "signing.h"
#include "support/test_files.h"
#include "update/base64.h"
#include "update/minisign.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

namespace fs = std::filesystem;
using test::base64;

// Stops at the first failing stage: key setting, then signature, then file. A bad key setting is
// therefore reported even if the signature is bad too.
Result<void> verify(const std::string& key_setting, const std::string& signature, const fs::path& file) {
    auto key = parse_minisign_public_key(key_setting);
    if (!key.ok()) {
        return key.err();
    }
    auto sig = parse_minisign_signature(signature);
    if (!sig.ok()) {
        return sig.err();
    }
    return verify_minisign(file, sig.value(), key.value());
}

// Lines count from 0: in a minisign signature file 1 is the signature and 2 the trusted comment.
// The line must end in a newline, since substr throws when end is npos.
std::string replace_line(const std::string& signature_b64, int line, const std::string& text) {
    std::string file = decode_base64(signature_b64).value();
    std::size_t start = 0;
    for (int i = 0; i < line; ++i) {
        start = file.find('\n', start) + 1;
    }
    std::size_t end = file.find('\n', start);
    return base64(file.substr(0, start) + text + file.substr(end));
}

class MinisignTest : public ::testing::Test {
  protected:
    void SetUp() override {
        key_ = test::make_signing_key(dir_.path(), "release");
        other_ = test::make_signing_key(dir_.path(), "other");
        package_ = dir_.path() / "package.tar.gz";
        std::string bytes(200000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // The i / 13 term keeps the pattern from repeating every 256 bytes: i = 0 gives 0,
            // while i = 256 gives 1792 + 19, which is 19 in the low byte.
            bytes[i] = static_cast<char>(i * 7 + i / 13);
        }
        test::write_file(package_, bytes);
    }

    test::TempDir dir_;
    test::SigningKey key_;
    test::SigningKey other_;
    fs::path package_;
};

// Both signature forms that minisign writes: prehashed (the default) and legacy.
TEST_F(MinisignTest, AcceptsBothFormsFromTheRightKey) {
    for (bool legacy : {false, true}) {
        std::string sig = test::sign_file(key_, package_, legacy);
        auto r = verify(key_.setting, sig, package_);
        EXPECT_TRUE(r.ok()) << (legacy ? "legacy: " : "prehashed: ") << r.error();
        EXPECT_EQ(parse_minisign_signature(sig).value().prehashed, !legacy);
    }
}

struct Tamper {
    const char* name;
    // Changes the key setting, the signature or the package; answers nothing.
    std::function<void(std::string& key, std::string& sig, const fs::path& package)> apply;
    const char* error;
};

TEST_F(MinisignTest, RefusesEveryTamperedPiece) {
    // Made from the untouched package, whose bytes the copy shares, so the key is what differs;
    // both rounds use this prehashed signature.
    const std::string other_sig_prehashed = test::sign_file(other_, package_, false);
    const Tamper tampers[] = {
        {"flipped package byte",
         [](std::string&, std::string&, const fs::path& p) {
             std::string bytes = test::read_file(p);
             bytes[bytes.size() / 2] ^= 0x01;
             test::write_file(p, bytes);
         },
         "the package does not match its signature"},
        {"truncated package",
         [](std::string&, std::string&, const fs::path& p) { fs::resize_file(p, fs::file_size(p) - 1); },
         "the package does not match its signature"},
        {"signed by another key",
         [&](std::string&, std::string& sig, const fs::path&) { sig = other_sig_prehashed; },
         "signed with another key"},
        {"tampered trusted comment",
         [](std::string&, std::string& sig, const fs::path&) {
             // Only the timestamp moves, from 1700000000 to 1700000001: the package signature
             // still holds, so the refusal must come from the signature over the comment.
             sig = replace_line(sig, 2, "trusted comment: timestamp:1700000001\tfile:package.tar.gz");
         },
         "the trusted comment does not match its signature"},
        {"signature that is not base64",
         [](std::string&, std::string& sig, const fs::path&) { sig = "not base64!"; }, "Invalid signature"},
        {"signature file without its trusted comment",
         [](std::string&, std::string& sig, const fs::path&) { sig = replace_line(sig, 2, "comment: x"); },
         "Invalid signature"},
        {"signature line of the wrong length",
         [](std::string&, std::string& sig, const fs::path&) { sig = replace_line(sig, 1, "RWQAAAAA"); },
         "Invalid signature"},
        {"key setting that is not base64",
         [](std::string& key, std::string&, const fs::path&) { key = "%%%%"; }, "Invalid public key"},
        {"key setting that is a bare key line",
         [](std::string& key, std::string&, const fs::path&) {
             // A valid setting is the base64 of the whole key file, comment line included, so a
             // lone key line is refused even when encoded.
             key = base64("RWQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
         },
         "Invalid public key"},
    };
    for (bool legacy : {false, true}) {
        for (const auto& t : tampers) {
            // Tampers may rewrite the file, so each case starts from a new copy and package_ stays
            // intact; signing comes before apply, or the change would be signed too.
            fs::copy_file(package_, dir_.path() / "copy", fs::copy_options::overwrite_existing);
            fs::path copy = dir_.path() / "copy";
            std::string key = key_.setting;
            std::string sig = test::sign_file(key_, copy, legacy);
            t.apply(key, sig, copy);
            auto r = verify(key, sig, copy);
            ASSERT_FALSE(r.ok()) << t.name;
            EXPECT_NE(r.error().find(t.error), std::string::npos) << t.name << ": " << r.error();
        }
    }
}

} // namespace
} // namespace vmq
