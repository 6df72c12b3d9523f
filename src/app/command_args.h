#pragma once
// The arguments of one command call, read key by key. A missing key, a value of the
// wrong type, a text that breaks its key's rule (argument_rules.h) and a call that
// carried raw bytes are refused with the texts the pages expect, already in the
// form "invalid args `{key}` for command `{name}`: {cause}".

#include "app/argument_rules.h"
#include "common/result.h"
#include "json/codec.h"
#include "json/value.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vmq {

class CommandArgs {
  public:
    // `args_json` is the call's object of arguments; it is parsed on the first read.
    // With `bytes_payload` the call carried raw bytes, and every read fails.
    CommandArgs(std::string_view command, std::string_view args_json, bool bytes_payload)
        : command_(command), text_(args_json), bytes_payload_(bytes_payload) {}

    // Reads `key` as T. A std::optional<X> is none when the key is absent or null;
    // any other type requires the key. Keys match exactly, letter case included.
    template <class T> Result<T> get(std::string_view key) {
        Result<const json::Value*> found = member(key);
        if (!found.ok())
            return found.err();
        const json::Value* value = found.value();
        if constexpr (json::is_optional<T>::value) {
            if (value == nullptr || value->is_null())
                return T{};
            Result<typename T::value_type> read = json::from_value<typename T::value_type>(*value);
            if (!read.ok())
                return invalid(key, read.error());
            if (auto cause = argument_rule_cause(key, *value))
                return invalid(key, *cause);
            return T{std::move(read).value()};
        } else {
            if (value == nullptr)
                return invalid(key, missing_key(key));
            Result<T> read = json::from_value<T>(*value);
            if (!read.ok())
                return invalid(key, read.error());
            if (auto cause = argument_rule_cause(key, *value))
                return invalid(key, *cause);
            return read;
        }
    }

  private:
    // The member under `key`, or nullptr when it is absent or the arguments are not
    // an object; fails for a bytes payload or arguments that are not JSON.
    Result<const json::Value*> member(std::string_view key);
    Error invalid(std::string_view key, const std::string& cause) const;
    std::string missing_key(std::string_view key) const;

    std::string_view command_;
    std::string_view text_;
    bool bytes_payload_;
    bool parsed_ = false;
    std::optional<json::Value> args_;
    std::string parse_error_;
};

} // namespace vmq
