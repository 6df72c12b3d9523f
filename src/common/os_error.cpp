/*
 * Turns errno values, error codes and caught exceptions into message text, the error_code overload
 * handing errno-like codes on to the errno one.
 */
#include "common/os_error.h"

#include <cctype>
#include <cstring>
#include <new>
#include <stdexcept>

namespace vmq {

std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

std::string os_error_text(const std::error_code& ec) {
    // On Linux both categories number their errors as errno does; another category's value would
    // pick an unrelated strerror text, so its own message is used.
    if (ec.category() == std::system_category() || ec.category() == std::generic_category())
        return os_error_text(ec.value());
    return ec.message();
}

std::string exception_text(const std::exception& e, std::string_view what) {
    // A container past its largest size fails the same way, for the same reason.
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr ||
        dynamic_cast<const std::length_error*>(&e) != nullptr) {
        std::string text(what);
        // An empty `what` has no first letter to raise.
        if (!text.empty())
            text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        return text + " was too large for the memory available.";
    }
    return e.what();
}

} // namespace vmq
