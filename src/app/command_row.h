#pragma once
// One row of the command table, made from a body function by `command<&body>(...)`.
//
// A body is a free function whose first parameters are the shell-supplied ones it
// needs (`App&`, then `AppState&`), followed by its decoded arguments by value, in
// the order of the row's keys. Argument types: std::string (text), double (number),
// std::optional<std::string>, std::optional<bool>, std::optional<std::vector<
// std::string>>, or any type the JSON reader knows (e.g. std::vector<ApkQuery>).
// It returns its answer (a value, or void for null), or a Result of it for a body
// that can fail. The answer is written by the JSON writer, or by the encoder given
// as the second template argument (e.g. `command<&launch_targets,
// &launch_targets_response>`), which returns the JSON text or a Result of it.

#include "app/command_args.h"
#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "json/codec.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace vmq {

enum class CommandKind { sync, async };

inline constexpr std::size_t max_command_keys = 6;

struct CommandEntry {
    std::string_view name;
    CommandKind kind;
    // The argument keys in decoding order.
    std::array<std::string_view, max_command_keys> keys{};
    std::size_t key_count = 0;
    // Decodes the arguments, runs the body and writes its answer as JSON text.
    Result<std::string> (*run)(const CommandEntry&, App&, AppState&, CommandArgs&) = nullptr;
};

namespace command_detail {

template <class T> struct is_result : std::false_type {};
template <class T> struct is_result<Result<T>> : std::true_type {};

template <class R> struct answer_of { using type = R; };
template <class T> struct answer_of<Result<T>> { using type = T; };

template <class F> struct body_traits;
template <class R, class... P> struct body_traits<R (*)(P...)> {
    using result = R;
    using params = std::tuple<P...>;
};

// How many leading parameters the shell supplies: App& first, then AppState&.
template <class Params, std::size_t I = 0> constexpr std::size_t shell_count() {
    if constexpr (I == std::tuple_size_v<Params>)
        return I;
    else if constexpr (I == 0 && std::is_same_v<std::tuple_element_t<0, Params>, App&>)
        return shell_count<Params, 1>();
    else if constexpr (std::is_same_v<std::tuple_element_t<I, Params>, AppState&>)
        return I + 1;
    else
        return I;
}

template <class P> decltype(auto) shell_arg(App& app, AppState& state) {
    if constexpr (std::is_same_v<P, App&>)
        return (app);
    else
        return (state);
}

// The writer's JSON text of an answer value.
struct write_json {
    template <class T> std::string operator()(T&& value) const { return json::to_json(value); }
};

template <auto Encode, class T> Result<std::string> encode(T&& value) {
    if constexpr (std::is_same_v<decltype(Encode), std::nullptr_t>)
        return write_json{}(std::forward<T>(value));
    else
        return Encode(std::forward<T>(value));
}

template <auto Body, auto Encode, class Shell, class Decoded, std::size_t... S, std::size_t... D>
Result<std::string> invoke(const CommandEntry& entry, App& app, AppState& state, CommandArgs& args,
                           std::index_sequence<S...>, std::index_sequence<D...>) {
    std::tuple<std::optional<std::tuple_element_t<D, Decoded>>...> decoded;
    std::optional<Error> failure;
    // Keys in order; the first failure stops the decoding.
    [[maybe_unused]] auto decode_one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
        using T = std::tuple_element_t<I, Decoded>;
        Result<T> value = args.get<T>(entry.keys[I]);
        if (!value.ok()) {
            failure = value.err();
            return false;
        }
        std::get<I>(decoded).emplace(std::move(value).value());
        return true;
    };
    if (!(decode_one(std::integral_constant<std::size_t, D>{}) && ...))
        return *failure;

    using R = typename body_traits<decltype(Body)>::result;
    auto call = [&]() -> R {
        return Body(shell_arg<std::tuple_element_t<S, Shell>>(app, state)...,
                    std::move(*std::get<D>(decoded))...);
    };
    using A = typename answer_of<R>::type;
    if constexpr (is_result<R>::value) {
        R result = call();
        if (!result.ok())
            return result.err();
        if constexpr (std::is_void_v<A>)
            return std::string("null");
        else
            return encode<Encode>(std::move(result).value());
    } else if constexpr (std::is_void_v<A>) {
        call();
        return std::string("null");
    } else {
        return encode<Encode>(call());
    }
}

template <class Tuple, std::size_t Offset, std::size_t... I>
auto tail(std::index_sequence<I...>) -> std::tuple<std::decay_t<std::tuple_element_t<Offset + I, Tuple>>...>;

template <auto Body, auto Encode>
Result<std::string> run(const CommandEntry& entry, App& app, AppState& state, CommandArgs& args) {
    using Params = typename body_traits<decltype(Body)>::params;
    constexpr std::size_t shell = shell_count<Params>();
    constexpr std::size_t decoded = std::tuple_size_v<Params> - shell;
    using Decoded = decltype(tail<Params, shell>(std::make_index_sequence<decoded>{}));
    return invoke<Body, Encode, Params, Decoded>(entry, app, state, args, std::make_index_sequence<shell>{},
                                                 std::make_index_sequence<decoded>{});
}

} // namespace command_detail

// A table row: the command's name, its kind, and the JSON key of each decoded
// argument of the body, in the body's parameter order.
template <auto Body, auto Encode = nullptr, class... Keys>
constexpr CommandEntry command(std::string_view name, CommandKind kind, Keys... keys) {
    using Params = typename command_detail::body_traits<decltype(Body)>::params;
    static_assert(sizeof...(Keys) + command_detail::shell_count<Params>() == std::tuple_size_v<Params>,
                  "one key for every argument of the body after App& and AppState&");
    static_assert(sizeof...(Keys) <= max_command_keys);
    CommandEntry entry{
        name, kind, {std::string_view(keys)...}, sizeof...(Keys), &command_detail::run<Body, Encode>};
    return entry;
}

} // namespace vmq
