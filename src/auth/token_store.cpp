#include "auth/token_store.h"

#include "platform/credentials.h"

namespace vmq {
namespace {

constexpr std::string_view service = "vmq-launcher";
constexpr std::string_view user = "token";
constexpr const char* no_store = "no credential store";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_text(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (bytes.size() - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

} // namespace

std::optional<std::string> load_token(const App& app) {
    if (app.credentials == nullptr)
        return std::nullopt;
    Result<std::optional<std::string>> stored = app.credentials->load(service, user);
    // A secret that is not text is no token of ours (another program wrote it).
    if (!stored.ok() || !stored.value() || !is_text(*stored.value()))
        return std::nullopt;
    return stored.value();
}

Result<void> save_token(const App& app, std::string_view token) {
    if (app.credentials == nullptr)
        return fail(no_store);
    return app.credentials->save(service, user, token);
}

Result<void> delete_token(const App& app) {
    if (app.credentials == nullptr)
        return fail(no_store);
    return app.credentials->remove(service, user);
}

} // namespace vmq
