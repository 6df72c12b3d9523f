/*
 * Turns the ways a site call can fail into one SiteError value and words that value for display.
 * The builders at the bottom fill it from a reply head, from an HTTP layer failure or from
 * nothing, and decide which optional fields survive. message() prints only the fields its kind
 * uses, so a detail dropped by a builder cannot reach the text.
 */
#include "api/site_error.h"

#include <cstdio>

namespace vmq {
namespace {

// An absent address still prints its brackets, as " for url ()".
std::string for_url(const std::optional<std::string>& address) {
    return " for url (" + address.value_or("") + ")";
}

} // namespace

// Null tells callers that no phrase is known: status_error then keeps a phrase the server sent,
// and message() falls back to a placeholder. The text is static, so nobody frees it.
const char* standard_reason(int code) {
    switch (code) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 402:
        return "Payment Required";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 407:
        return "Proxy Authentication Required";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 415:
        return "Unsupported Media Type";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 418:
        return "I'm a teapot";
    case 421:
        return "Misdirected Request";
    case 422:
        return "Unprocessable Entity";
    case 423:
        return "Locked";
    case 424:
        return "Failed Dependency";
    case 426:
        return "Upgrade Required";
    case 428:
        return "Precondition Required";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 451:
        return "Unavailable For Legal Reasons";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    case 506:
        return "Variant Also Negotiates";
    case 507:
        return "Insufficient Storage";
    case 508:
        return "Loop Detected";
    case 510:
        return "Not Extended";
    case 511:
        return "Network Authentication Required";
    default:
        return nullptr;
    }
}

std::string SiteError::message() const {
    switch (kind) {
    case SiteErrorKind::build:
        return "builder error";
    case SiteErrorKind::send:
        // A silence the transfer loop ended says so, and after how long.
        return "error sending request" + for_url(address) + (limit ? ": " + *limit : std::string());
    case SiteErrorKind::redirect:
        return "error following redirect" + for_url(address);
    case SiteErrorKind::status: {
        const char* standard = standard_reason(status_code);
        // The server's own phrase wins, then the standard one, then the placeholder: 404 without a
        // stored reason reads "HTTP status client error (404 Not Found)", while 599 without one
        // gets the placeholder.
        std::string phrase = reason ? *reason : standard ? standard : "<unknown status code>";
        // Eight bytes hold any 16-bit value, at most five digits, and the terminator.
        char code[8];
        std::snprintf(code, sizeof code, "%03u", static_cast<unsigned>(status_code));
        std::string head = status_code >= 500 ? "HTTP status server error" : "HTTP status client error";
        return head + " (" + code + " " + phrase + ")" + for_url(address);
    }
    case SiteErrorKind::body:
        return "error reading response body" + (limit ? ": " + *limit : std::string());
    case SiteErrorKind::decode:
        return "error decoding response body";
    }
    return "error decoding response body";
}

SiteError status_error(const http::ResponseHead& head) {
    SiteError e;
    e.kind = SiteErrorKind::status;
    e.status_code = static_cast<std::uint16_t>(head.status);
    const char* standard = standard_reason(head.status);
    // A phrase is stored only when it adds something: 404 with "Not Found" or with no phrase
    // leaves reason unset, while 404 with "No Such Game" keeps it.
    if (!head.reason.empty() && (!standard || head.reason != standard))
        e.reason = head.reason;
    e.address = head.url;
    return e;
}

SiteError decode_error() {
    SiteError e;
    e.kind = SiteErrorKind::decode;
    return e;
}

// The flags and the address are copied first and then corrected by kind, so each case states only
// its exceptions.
SiteError transport_error(const http::Failure& failure) {
    SiteError e;
    e.timed_out = failure.timed_out;
    e.connect = failure.connect;
    e.address = failure.address;
    switch (failure.kind) {
    case http::FailureKind::build:
        e.kind = SiteErrorKind::build;
        e.address.reset();
        break;
    case http::FailureKind::redirect:
        e.kind = SiteErrorKind::redirect;
        break;
    case http::FailureKind::body:
    // A stopped transfer shares the body kind and so its text, which names no url; hence the
    // address is dropped.
    case http::FailureKind::stopped:
        e.kind = SiteErrorKind::body;
        e.address.reset();
        // Ours to tell; libcurl's own words for a broken body stay out of the text.
        if (failure.too_long || failure.timed_out)
            e.limit = failure.detail;
        break;
    case http::FailureKind::aborted:
        e.kind = SiteErrorKind::send;
        // Set even when the HTTP layer did not call it a time-out; limit stays unset, so the text
        // ends after the url.
        e.timed_out = true;
        break;
    case http::FailureKind::send:
        e.kind = SiteErrorKind::send;
        if (failure.timed_out)
            e.limit = failure.detail;
        break;
    }
    return e;
}

// Kind, status code and flags are lost here, so a caller that branches on them must do so before
// converting.
Error to_error(const SiteError& error) {
    return fail(error.message());
}

} // namespace vmq
