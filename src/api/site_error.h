#pragma once
// The failure value of a call to the site's REST namespace, and its message text.

#include "api/http.h"
#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vmq {

enum class SiteErrorKind {
    build,    // the request cannot be formed; nothing is sent
    send,     // no reply: resolution, connection, TLS, reset, time-out
    redirect, // the redirect rule gave up
    status,   // the reply's status is 400-599 and the call applies the status rule
    body,     // the reply body cannot be read to its end
    decode,   // the reply body is not the expected JSON document
};

struct SiteError {
    SiteErrorKind kind = SiteErrorKind::send;
    std::uint16_t status_code = 0;      // status only
    std::optional<std::string> reason;  // status only, when it differs from the standard phrase
    std::optional<std::string> address; // send, redirect and status
    bool timed_out = false;
    bool connect = false;
    // body: the limit that ended the read (its length, or silence); send: the silence
    // that ended the wait for a reply. Told after the text.
    std::optional<std::string> limit;

    // The text that commands answer.
    std::string message() const;
};

// The failure as a command answers it: the one conversion from a site failure to an Error.
Error to_error(const SiteError& error);

// The standard reason phrase of a 4xx or 5xx code, or nullptr when there is none.
const char* standard_reason(int code);

SiteError status_error(const http::ResponseHead& head);
SiteError decode_error();
// An HTTP layer failure as the site call's failure (an abandoned call counts as timed out).
SiteError transport_error(const http::Failure& failure);

} // namespace vmq
