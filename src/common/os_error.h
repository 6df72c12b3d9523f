#pragma once
// Texts of operating-system errors, worded the same way wherever the launcher
// reports a failed open, read, write or rename.

#include <string>
#include <system_error>

namespace vmq {

// "No such file or directory (os error 2)" for errno 2.
std::string os_error_text(int err);
std::string os_error_text(const std::error_code& ec);

} // namespace vmq
