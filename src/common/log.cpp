/*
 * Assembles prefix, text and newline in one string, then emits them with a single fwrite.
 */
#include "common/log.h"

#include <cstdio>
#include <string>

namespace vmq {

void log_line(std::string_view text) {
    std::string line = "velmora-launcher: ";
    line += text;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace vmq
