/*
 * Drives the minisign command-line tool through the shell to make keys and signatures, and returns
 * its files base64 encoded.
 */
#include "signing.h"

#include "update/base64.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace vmq::test {

namespace fs = std::filesystem;

namespace {

// Single quotes keep spaces literal; the path itself must hold no single quote.
std::string shell_quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

} // namespace

void run_or_fail(const std::string& command) {
    int rc = std::system(command.c_str());
    // ASSERT returns from this function only, so a caller still runs on after a failure.
    ASSERT_EQ(rc, 0) << command;
}

std::string base64(const std::string& bytes) {
    return encode_base64(bytes);
}

SigningKey make_signing_key(const fs::path& dir, const std::string& name) {
    SigningKey key{dir / (name + ".pub"), dir / (name + ".key"), ""};
    // -W makes the key passwordless, and the empty stdin keeps the tool from waiting for input.
    run_or_fail("minisign -G -W -f -p " + shell_quoted(key.public_file) + " -s " +
                shell_quoted(key.secret_file) + " >/dev/null 2>&1 </dev/null");
    key.setting = base64(read_file(key.public_file));
    return key;
}

std::string sign_file(const SigningKey& key, const fs::path& file, bool legacy,
                      const std::string& trusted_comment) {
    fs::path sig = file;
    sig += ".minisig";
    run_or_fail("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quoted(key.secret_file) +
                " -m " + shell_quoted(file) + " -x " + shell_quoted(sig) + " -t '" + trusted_comment +
                "' >/dev/null 2>&1 </dev/null");
    return base64(read_file(sig));
}

} // namespace vmq::test
