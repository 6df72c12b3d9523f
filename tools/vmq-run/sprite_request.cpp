#include "sprite_request.h"

#include "core/uri_scheme.h"
#include "sprites/sprite_protocol.h"

#include <fstream>
#include <future>
#include <iostream>
#include <utility>

namespace vmq::run {

int run_sprite_request(const App& app, const std::string& address,
                       const std::optional<std::string>& out_file, std::ostream& out) {
    std::promise<SchemeResponse> answered;
    std::future<SchemeResponse> answer = answered.get_future();
    sprite_scheme_handler(app)(SchemeRequest{"GET", address, {}, {}},
                               [&answered](SchemeResponse r) { answered.set_value(std::move(r)); });
    const SchemeResponse response = answer.get();

    out << response.status << '\n';
    for (const auto& [name, value] : response.headers)
        out << name << ": " << value << '\n';
    out.flush();
    if (out_file && response.status != 404) {
        std::ofstream file(*out_file, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(response.body.data()),
                   static_cast<std::streamsize>(response.body.size()));
        file.close();
        if (!file) {
            std::cerr << "vmq-run: cannot write " << *out_file << '\n';
            return 2;
        }
    }
    return response.status == 200 ? 0 : 1;
}

} // namespace vmq::run
