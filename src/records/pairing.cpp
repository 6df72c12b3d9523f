/*
 * Reads each site answer from its complete text; PollResp::status is plain text here, so the
 * caller must compare it with "paired".
 */
#include "records/pairing.h"

#include "json/codec.h"

namespace vmq {

Result<StartResp> start_resp_from_json(std::string_view text) {
    return json::read_json<StartResp>(text);
}
Result<PollResp> poll_resp_from_json(std::string_view text) {
    return json::read_json<PollResp>(text);
}
Result<SignResp> sign_resp_from_json(std::string_view text) {
    return json::read_json<SignResp>(text);
}

} // namespace vmq
