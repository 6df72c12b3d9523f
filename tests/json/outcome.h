#pragma once
// Shared by the JSON suites: a read's outcome as one comparable text.

#include "common/result.h"
#include "json/codec.h"

#include <string>

namespace vmq::json::testing {

// The value written back as compact text, or "error: " and the message.
template <class T> std::string outcome(const Result<T>& r) {
    if (!r.ok())
        return "error: " + r.error();
    return to_json(r.value());
}

} // namespace vmq::json::testing
