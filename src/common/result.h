#pragma once
// The one error convention: every fallible function returns Result<T>, holding
// either its value or an error: its message text and its kind. Texts travel
// unchanged up to the caller that answers the pages; a caller that must tell
// errors apart tests the kind, never the text.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vmq {

enum class ErrorKind {
    failure,
    // The user's cancel flag ended the work; not a reason to try another way.
    cancelled,
    // The thing asked about cannot be taken as it is (a folder that holds several
    // games); nothing failed on the way, so work over many such things goes on.
    refused,
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::failure;
};

inline Error fail(std::string message) {
    return Error{std::move(message)};
}
// The error of work that a cancel ended; its text is "cancelled".
inline Error cancelled_error() {
    return Error{"cancelled", ErrorKind::cancelled};
}
inline Error refusal(std::string message) {
    return Error{std::move(message), ErrorKind::refused};
}

template <class T> class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "Result<Error> is ambiguous");

  public:
    Result(const T& value) : data_(std::in_place_index<0>, value) {}
    Result(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}
    template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
             !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>) Result(U&& value)
        : data_(std::in_place_index<0>, T(std::forward<U>(value))) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    const std::string& error() const { return std::get<1>(data_).message; }
    ErrorKind error_kind() const { return std::get<1>(data_).kind; }
    // The failure, to hand on from a function with another result type.
    Error err() const { return std::get<1>(data_); }

  private:
    std::variant<T, Error> data_;
};

template <> class [[nodiscard]] Result<void> {
  public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_.message; }
    ErrorKind error_kind() const { return error_.kind; }
    Error err() const { return error_; }

  private:
    Error error_;
    bool failed_ = false;
};

inline Result<void> ok() {
    return {};
}

} // namespace vmq
