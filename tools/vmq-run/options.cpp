/*
 * Turns the command-line words into an Options value or an error text. One loop sorts the words
 * into option values and positional words; the checks that need the whole line come after it,
 * first the site origin, then which way of running was asked for: sprite, script or one command.
 * The first check that fails returns, so their order decides which error is shown.
 */
#include "options.h"

#include <cstddef>
#include <string_view>

namespace vmq::run {
namespace {

// "http://127.0.0.1:8080" and the like: the host part names this machine.
bool is_loopback_origin(std::string_view origin) {
    std::string_view rest = origin.substr(origin.find("://") + 3);
    rest = rest.substr(0, rest.find('/'));
    // This form has colons of its own, so it must be handled before the cut at the first colon. It
    // is five characters long, so rest[5] is what follows it: "[::1]:8080" passes, "[::1]x" does
    // not.
    if (rest.starts_with("[::1]"))
        return rest.size() == 5 || rest[5] == ':';
    std::string_view host = rest.substr(0, rest.find(':'));
    return host == "localhost" || host.starts_with("127.");
}

} // namespace

// A const at namespace scope is private to its file by default; the extern declaration in
// options.h is what lets main.cpp link to it.
const char* const usage =
    "usage: vmq-run [--data-dir DIR] [--site ORIGIN] [--token TOKEN] [--update-key KEY] COMMAND [ARGS-JSON]\n"
    "       vmq-run [--data-dir DIR] [--site ORIGIN] [--token TOKEN] --script FILE|-\n"
    "       vmq-run [--data-dir DIR] --sprite ADDRESS [--out FILE]\n"
    "One command: its JSON answer on standard output and exit 0, or its error text on\n"
    "standard output and exit 1. A script has one {\"cmd\":NAME,\"args\":{...}} per line\n"
    "(\"async\":true to go on without waiting) and gets one {\"ok\":VALUE} or {\"err\":TEXT}\n"
    "line per command, in line order. Events go to standard error, one JSON line each.\n"
    "Without --token the account commands use the session's credential store; with it\n"
    "the run starts logged in and keeps off the store. --site takes a loopback origin.\n"
    "--sprite answers one sprite:// request through the window's handler: the status\n"
    "code on the first line, then one \"Name: value\" line per response header; the\n"
    "body goes to FILE (nothing is written for a 404). Exit 0 for 200, else 1.\n"
    "Without --data-dir the launcher's own data folder is used, as the window does.\n"
    "--update-key replaces the compiled-in update public key (the base64 of a minisign\n"
    ".pub file), so perform_update can be run against a release signed by a test key.\n";

Result<Options> parse_options(const std::vector<std::string>& argv) {
    Options options;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        const std::string& arg = argv[i];
        // Help ends the parsing at once, so nothing after it is checked, but a bad option before
        // it is still reported.
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            return options;
        }
        std::optional<std::string>* target = nullptr;
        if (arg == "--data-dir")
            target = &options.data_dir;
        else if (arg == "--site")
            target = &options.site;
        else if (arg == "--token")
            target = &options.token;
        else if (arg == "--update-key")
            target = &options.update_key;
        else if (arg == "--script")
            target = &options.script;
        else if (arg == "--sprite")
            target = &options.sprite;
        else if (arg == "--out")
            target = &options.out;
        if (target == nullptr) {
            // A bare "--" or a word with a single dash, other than "-h", counts as positional.
            if (arg.size() > 2 && arg.starts_with("--"))
                return fail("unknown option " + arg);
            positional.push_back(arg);
            continue;
        }
        // The next word is taken as the value whatever it looks like: "--token --help" stores
        // "--help". A repeated option replaces its earlier value.
        if (i + 1 == argv.size())
            return fail("option " + arg + " needs a value");
        *target = argv[++i];
    }
    if (options.site) {
        std::string& site = *options.site;
        if (!site.starts_with("http://") && !site.starts_with("https://"))
            return fail("--site needs an http:// or https:// origin");
        while (site.ends_with('/'))
            site.pop_back();
        // The runner may hold the keyring's real token: it only ever sends it to this machine.
        if (!is_loopback_origin(site))
            return fail("--site takes a loopback origin only (127.0.0.1, localhost or [::1])");
    }
    if (options.out && !options.sprite)
        return fail("--out goes with --sprite");
    if (options.sprite) {
        if (options.script || !positional.empty())
            return fail("--sprite takes no command or script");
        return options;
    }
    if (options.script) {
        if (!positional.empty())
            return fail("--script takes no command");
        return options;
    }
    if (positional.empty() || positional.size() > 2)
        return fail("expected COMMAND [ARGS-JSON]");
    options.command = positional[0];
    // With a command alone, args_json keeps its default "{}". The text is not checked as JSON
    // here.
    if (positional.size() == 2)
        options.args_json = positional[1];
    return options;
}

} // namespace vmq::run
