#pragma once
// The runner's command line.

#include "common/result.h"

#include <optional>
#include <string>
#include <vector>

namespace vmq::run {

struct Options {
    std::optional<std::string> data_dir;
    std::optional<std::string> site;
    std::optional<std::string> token;
    std::optional<std::string> update_key; // a test key that perform_update trusts instead
    std::optional<std::string> script;     // a file, or "-" for standard input
    bool help = false;
    std::optional<std::string> sprite; // a sprite:// address to request
    std::optional<std::string> out;    // where the sprite's body goes
    std::string command;
    std::string args_json = "{}";
};

Result<Options> parse_options(const std::vector<std::string>& argv);

extern const char* const usage;

} // namespace vmq::run
