#pragma once
// Keys and signatures made at test time by the minisign tool, in the forms the
// updater reads: the key as base64 of its public-key file, a signature as base64
// of its signature file.

#include "support/test_files.h"

#include <filesystem>
#include <string>

namespace vmq::test {

struct SigningKey {
    std::filesystem::path public_file;
    std::filesystem::path secret_file;
    std::string setting; // base64 of the public-key file
};

// A passwordless key pair in `dir`, named `name`.
SigningKey make_signing_key(const std::filesystem::path& dir, const std::string& name);

// Signs `file` (prehashed unless `legacy`) and answers base64 of the signature file.
std::string sign_file(const SigningKey& key, const std::filesystem::path& file, bool legacy = false,
                      const std::string& trusted_comment = "timestamp:1700000000\tfile:package.tar.gz");

std::string base64(const std::string& bytes);
// Runs a shell command; fails the current test when it exits non-zero.
void run_or_fail(const std::string& command);

} // namespace vmq::test
