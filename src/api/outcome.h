#pragma once
// A value or a structured failure. Like Result<T>, but the failure keeps the facts
// that callers test (kind, status, time-out), not only a text.

#include <type_traits>
#include <utility>
#include <variant>

namespace vmq {

template <class T, class E> class [[nodiscard]] Outcome {
  public:
    Outcome(const T& value) : data_(std::in_place_index<0>, value) {}
    Outcome(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}
    Outcome(const E& failure) : data_(std::in_place_index<1>, failure) {}
    Outcome(E&& failure) : data_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& failure() const { return std::get<1>(data_); }

  private:
    std::variant<T, E> data_;
};

} // namespace vmq
