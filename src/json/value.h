#pragma once
// The generic JSON value: a document read whole, whose records are picked out
// afterwards. Objects hold each key once, in ascending byte order of the keys;
// storing under an existing key replaces the value. A float that is NaN or
// infinite is stored as null.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vmq::json {

class Value {
  public:
    enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };
    using Array = std::vector<Value>;
    // std::less<> on std::string compares bytes as unsigned, a prefix first.
    using Object = std::map<std::string, Value, std::less<>>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    // Signed integers of 0 or more take the unsigned kind.
    template <std::integral I>
    requires(!std::same_as<I, bool>) Value(I v) {
        if constexpr (std::is_signed_v<I>) {
            if (v < 0) {
                data_ = static_cast<std::int64_t>(v);
                return;
            }
        }
        data_ = static_cast<std::uint64_t>(v);
    }
    Value(double d);
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::null; }

    // Accessors for the kind at hand (checked by the caller through kind()).
    bool as_bool() const { return std::get<bool>(data_); }
    std::uint64_t as_u64() const { return std::get<std::uint64_t>(data_); }
    std::int64_t as_i64() const { return std::get<std::int64_t>(data_); }
    double as_f64() const { return std::get<double>(data_); }
    const std::string& as_string() const { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    // The member under `key` of an object, or nullptr (also for a non-object).
    const Value* find(std::string_view key) const;
    // Stores a member of an object, replacing an existing one.
    void set(std::string key, Value v) { as_object().insert_or_assign(std::move(key), std::move(v)); }

    bool operator==(const Value& other) const = default;

  private:
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

} // namespace vmq::json
