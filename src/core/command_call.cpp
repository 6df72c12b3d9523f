/*
 * Splices the unknown name, unquoted and unescaped, into a fixed sentence.
 */
#include "core/command_call.h"

namespace vmq {

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

} // namespace vmq
