#pragma once
// The site's answers to the pairing requests and to the signing request. The
// launcher only reads them, each from a whole answer body.

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace vmq {

// Answer to the pairing start request.
struct StartResp {
    std::string code;

    bool operator==(const StartResp&) const = default;
};

// Answer to the pairing poll request; only the exact status "paired" is success.
struct PollResp {
    std::string status;
    std::optional<std::string> token;

    bool operator==(const PollResp&) const = default;
};

// Answer to the signing request: a signed download address per requested path.
struct SignResp {
    std::int64_t expires_at = 0;
    std::unordered_map<std::string, std::string> urls;

    bool operator==(const SignResp&) const = default;
};

Result<StartResp> start_resp_from_json(std::string_view text);
Result<PollResp> poll_resp_from_json(std::string_view text);
Result<SignResp> sign_resp_from_json(std::string_view text);

} // namespace vmq

template <> struct vmq::json::RecordTraits<vmq::StartResp> {
    static constexpr std::string_view name = "StartResp";
    static constexpr auto fields = std::tuple{required("code", &StartResp::code)};
};

template <> struct vmq::json::RecordTraits<vmq::PollResp> {
    static constexpr std::string_view name = "PollResp";
    static constexpr auto fields = std::tuple{
        required("status", &PollResp::status),
        optional_absent("token", &PollResp::token),
    };
};

template <> struct vmq::json::RecordTraits<vmq::SignResp> {
    static constexpr std::string_view name = "SignResp";
    static constexpr auto fields = std::tuple{
        required("expiresAt", &SignResp::expires_at),
        required("urls", &SignResp::urls),
    };
};
