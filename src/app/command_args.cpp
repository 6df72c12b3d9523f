/*
 * Parses a call's arguments once, on the first key asked for, and words the refusals. member
 * serves later keys from the kept value, or repeats the kept parse error under the new key.
 */
#include "app/command_args.h"

namespace vmq {

Result<const json::Value*> CommandArgs::member(std::string_view key) {
    if (bytes_payload_)
        return invalid(key, "command " + std::string(command_) + " expected a value for key " +
                                std::string(key) + " but the IPC call used a bytes payload");
    if (!parsed_) {
        // Set before parsing, so malformed text is not parsed again for the next key.
        parsed_ = true;
        // No text at all is a call without arguments.
        if (text_.empty()) {
            args_ = json::Value(json::Value::Object{});
            return args_->find(key);
        }
        Result<json::Value> read = json::read_json<json::Value>(text_);
        if (read.ok())
            args_ = std::move(read).value();
        else
            parse_error_ = read.error();
    }
    if (!args_)
        return invalid(key, parse_error_);
    // Null here means absent, which get turns into none or a missing-key refusal.
    return args_->find(key);
}

Error CommandArgs::invalid(std::string_view key, const std::string& cause) const {
    return fail("invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                "`: " + cause);
}

std::string CommandArgs::missing_key(std::string_view key) const {
    return "command " + std::string(command_) + " missing required key " + std::string(key);
}

} // namespace vmq
