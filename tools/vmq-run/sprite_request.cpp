/*
 * Sends one GET through the sprite scheme handler, prints the status and headers of the answer,
 * and copies the body to a file if one is named. A promise and a future turn the handler's
 * callback into a blocking call.
 */
#include "sprite_request.h"

#include "core/uri_scheme.h"
#include "sprites/sprite_protocol.h"

#include <array>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <utility>

namespace vmq::run {
namespace {

// The answer, or sprite_failure() when the handler let its responder go without
// one: the run ends either way.
SchemeResponse answer_of(const App& app, const std::string& address) {
    auto answered = std::make_shared<std::promise<SchemeResponse>>();
    std::future<SchemeResponse> answer = answered->get_future();
    sprite_scheme_handler(app)(SchemeRequest{"GET", address, {}, {}},
                               [answered](SchemeResponse r) { answered->set_value(std::move(r)); });
    // Leaves the responder as the only owner of the promise. If it is destroyed unanswered, get()
    // throws broken_promise; with this copy still alive, get() would wait forever.
    answered.reset();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return sprite_failure();
    }
}

// The body, a bounded piece at a time; the read's failure text, or "".
std::string write_body(const SchemeResponse& response, std::ofstream& file) {
    if (!response.file) {
        file.write(reinterpret_cast<const char*>(response.body.data()),
                   static_cast<std::streamsize>(response.body.size()));
        return {};
    }
    std::array<std::uint8_t, 64 * 1024> buffer{};
    for (std::uint64_t at = 0;;) {
        const auto n = read_file_body(*response.file, at, buffer);
        if (!n.ok())
            return n.error();
        if (n.value() == 0)
            return {};
        file.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n.value()));
        // Moves on by the bytes actually read, so a short read leaves no gap; only a read of zero
        // bytes ends the loop.
        at += n.value();
    }
}

} // namespace

int run_sprite_request(const App& app, const std::string& address, const std::optional<std::string>& out_file,
                       std::ostream& out) {
    const SchemeResponse response = answer_of(app, address);

    out << response.status << '\n';
    for (const auto& [name, value] : response.headers)
        out << name << ": " << value << '\n';
    out.flush();
    // Opening truncates the file, so a 404 leaves an existing one untouched, while a read that
    // fails midway leaves a partial body.
    if (out_file && response.status != 404) {
        std::ofstream file(*out_file, std::ios::binary | std::ios::trunc);
        const std::string failed = write_body(response, file);
        // Closing flushes the buffered bytes, so a write that fails only then still shows in the
        // stream state tested below.
        file.close();
        if (!failed.empty()) {
            std::cerr << "vmq-run: the body of " << address << " failed: " << failed << '\n';
            return 1;
        }
        if (!file) {
            std::cerr << "vmq-run: cannot write " << *out_file << '\n';
            return 2;
        }
    }
    return response.status == 200 ? 0 : 1;
}

} // namespace vmq::run
