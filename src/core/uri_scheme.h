#pragma once
// A custom URI scheme of the window, answered asynchronously. Kept free of GTK so
// that scheme bodies build and test headless.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vmq {

struct SchemeRequest {
    std::string method;
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

struct SchemeResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

// Answers the request; call exactly once, from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;

// Called on the UI thread for every request of the scheme.
using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

} // namespace vmq
