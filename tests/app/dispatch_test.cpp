/*
 * Checks how commands are found, decoded, run and answered. A call goes in by name, through the
 * harness or dispatch_command, and is looked up in the command table, or it goes in as a row
 * through dispatch_entry, which lets rows made here run without being in the table. The row
 * decodes its JSON arguments into the body's parameters, runs the body and hands a Result to the
 * responder; describe() turns that into one line of text, so tests compare whole answers.
 * Asynchronous rows can answer on another thread, so their tests wait on a future or latch before
 * reading what the responder stored.
 */
#include "app/command.h"
#include "app/command_table.h"
#include "support/app_harness.h"
#include "support/test_files.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vmq {
namespace {

using namespace std::chrono_literals;

// The data folder of one harness; a base so that it exists before the harness
// starts and goes after it has stopped.
struct ScratchDataFolder {
    test::TempDir data{"vmq-dispatch"};
};

// The App harness with a dispatch of a row outside the table.
struct Harness : ScratchDataFolder, test::AppHarness {
    // Bases are built in the order of the base list, so data.path() is valid by the time
    // AppHarness receives its settings. With the two bases swapped, this would read a member that
    // is not built yet.
    Harness() : test::AppHarness(settings(data.path())) {}

    // Static because it runs before the AppHarness base exists, when nothing of that base may be
    // used.
    static test::HarnessSettings settings(const std::filesystem::path& data_dir) {
        test::HarnessSettings s;
        s.data_dir = data_dir;
        return s;
    }

    // Waits for the answer of either kind of row by turning the responder into a future. A row
    // that never answered would hang the test here, and a second answer would make set_value throw
    // std::future_error inside the responder.
    Result<std::string> call_entry(const CommandEntry& entry, const std::string& args) {
        // The responder holds its own copy of this pointer, so the promise outlives this frame
        // when the answering thread is still inside set_value as get() returns.
        auto answered = std::make_shared<std::promise<Result<std::string>>>();
        auto answer = answered->get_future();
        dispatch_entry(entry, app(), state(),
                       {std::string(entry.name), args,
                        [answered](Result<std::string> r) { answered->set_value(std::move(r)); }});
        return answer.get();
    }
};

// A value is the answer's JSON text, so a string keeps its quotes: os_platform gives ok "pc", and
// a body without a value gives ok null.
std::string describe(const Result<std::string>& r) {
    return r.ok() ? "ok " + r.value() : "err " + r.error();
}

// The whole expected line, in the form of describe(), for a call that lacks a required key. The
// name and the key each occur twice: missing("t_two", "slug") gives err invalid args `slug` for
// command `t_two`: command t_two missing required key slug.
std::string missing(const std::string& command, const std::string& key) {
    return "err invalid args `" + key + "` for command `" + command + "`: command " + command +
           " missing required key " + key;
}

// Every command of the pages, in table order, with its kind and first argument key
// ("" for none): the 42 the pages have always called, then install_defaults and
// set_waiting_installs, which this launcher's pages add. The table holds exactly these, in this order.
struct Known {
    const char* name;
    CommandKind kind;
    const char* first_key;
};
constexpr CommandKind S = CommandKind::sync;
constexpr CommandKind A = CommandKind::async;
// Rows are compared by position, so a command added to the table in the middle has to be added
// here at the same place.
const Known known[] = {
    {"os_platform", S, ""},
    {"check_update", A, ""},
    {"perform_update", A, ""},
    {"perform_apk_self_update", A, "url"},
    {"restore_session", S, ""},
    {"pair_begin", A, ""},
    {"pair_check", A, "code"},
    {"logout", S, ""},
    {"load_library_session", A, "platform"},
    {"get_me", A, ""},
    {"get_library", A, "platform"},
    {"get_calendar", A, ""},
    {"get_reviews", A, "slug"},
    {"submit_review", A, "slug"},
    {"install_game", A, "slug"},
    {"cancel_install", S, "slug"},
    {"discard_partial", S, "installDir"},
    {"launch_game", S, "slug"},
    {"stop_game", S, "slug"},
    {"running_games", S, ""},
    {"launch_targets", S, "slug"},
    {"set_launch_exe", S, "slug"},
    {"verify_game", A, "slug"},
    {"locate_existing", A, "slug"},
    {"scan_installs", S, "root"},
    {"installed_records", S, ""},
    {"uninstall_game", S, "slug"},
    {"retag_version", S, "slug"},
    {"launch_apk", S, "package"},
    {"install_apk", A, "slug"},
    {"installed_apks", S, "items"},
    {"clear_apk_cache", S, ""},
    {"saves_info", A, "slug"},
    {"saves_action", A, "slug"},
    {"saves_recovery_pending", S, ""},
    {"sprite_published_get", A, "slug"},
    {"sprite_manifest_get", S, "slug"},
    {"sprite_files", S, "slug"},
    {"sprite_root_get", S, "slug"},
    {"sprite_rpy_sources", S, "slug"},
    {"sprite_root_set", S, "slug"},
    {"sprite_manifest_set", S, "slug"},
    {"install_defaults", S, ""},
    {"set_waiting_installs", S, "items"},
};

// A missing, extra or moved row shows as a difference of the two name lists.
TEST(CommandTable, HoldsEveryCommandInOrderWithItsKind) {
    std::vector<std::string_view> names;
    for (const CommandEntry& entry : command_table())
        names.push_back(entry.name);
    std::vector<std::string_view> expected;
    for (const Known& k : known)
        expected.push_back(k.name);
    // An ASSERT, because the loop below uses positions of known as indexes into command_table(),
    // which is in bounds only once both lists are known to have the same length.
    ASSERT_EQ(names, expected);
    for (std::size_t i = 0; i < std::size(known); ++i) {
        const CommandEntry& entry = command_table()[i];
        EXPECT_EQ(entry.kind, known[i].kind) << entry.name;
        // keys[0] is read only when the row has a key; a row with none is compared as "", the mark
        // for none in known.
        EXPECT_EQ(entry.key_count == 0 ? "" : entry.keys[0], std::string_view(known[i].first_key))
            << entry.name;
    }
}

// Called with {}, a row with arguments is refused on its first key, before its body
// runs; of those without, only the ones that touch nothing are called here.
TEST(CommandTable, EmptyArgumentsAreRefusedOnTheFirstKey) {
    Harness h;
    for (const CommandEntry& entry : command_table()) {
        const std::string name(entry.name);
        std::string expected;
        // Expects the first key of each row to be a required one. A row that began with an
        // optional argument would decode {} without error and run its body here, so it would need
        // a branch of its own.
        if (entry.key_count > 0)
            expected = missing(name, std::string(entry.keys[0]));
        else if (name == "os_platform")
            expected = "ok \"pc\"";
        else if (name == "clear_apk_cache")
            expected = "ok null";
        else
            continue;
        auto answer = h.call(name, "{}");
        // An empty optional means that no row has this name. This has to stop the test, since the
        // next line dereferences the answer.
        ASSERT_TRUE(answer.has_value()) << name;
        EXPECT_EQ(describe(*answer), expected) << name;
    }
}

// Argument types of the table's rows, checked where decoding fails so no body runs.
struct DecodeRow {
    const char* name;
    const char* args;
    const char* key;
    // Only the decoder's own words; the test puts the fixed "invalid args ... for command ..."
    // part in front.
    const char* cause;
};
// The keys decoded before the failing one carry valid values, because decoding stops at the first
// failure and names that key. In the second row the rating 4.5 is accepted, so the absent
// perspective is named; in the fourth, installdir does not count as installDir, since keys are
// matched with their case.
const DecodeRow decode_rows[] = {
    {"submit_review", R"({"slug":"a","version":"1","rating":"4","text":"t","perspective":"p"})", "rating",
     R"(invalid type: string "4", expected f64)"},
    {"submit_review", R"({"slug":"a","version":"1","rating":4.5,"text":"t"})", "perspective",
     "command submit_review missing required key perspective"},
    {"set_launch_exe", R"({"slug":"a","platform":"pc","exe":5})", "exe",
     "invalid type: integer `5`, expected a string"},
    {"install_game", R"({"slug":"a","platform":"pc","installdir":"/x"})", "installDir",
     "command install_game missing required key installDir"},
    {"saves_action", R"({"slug":"a","platform":"pc","action":"x","roots":"r"})", "roots",
     R"(invalid type: string "r", expected a sequence)"},
    {"saves_action", R"({"slug":"a","platform":"pc","action":"x","backupId":7})", "backupId",
     "invalid type: integer `7`, expected a string"},
    {"saves_action", R"({"slug":"a","platform":"pc","action":"x","enabled":1})", "enabled",
     "invalid type: integer `1`, expected a boolean"},
    {"get_library", R"({"platform":null})", "platform", "invalid type: null, expected a string"},
};

// GoogleTest finds this through the namespace of DecodeRow and prints the parameter with it.
// Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const DecodeRow& row, std::ostream* out) {
    *out << row.name << ' ' << row.args;
}

// Holds no state of its own. Each row of decode_rows becomes a separate test with a new Harness,
// so one failing row does not hide the others.
class RowDecoding : public ::testing::TestWithParam<DecodeRow> {};

TEST_P(RowDecoding, RefusesTheWrongType) {
    const DecodeRow& row = GetParam();
    Harness h;
    auto answer = h.call(row.name, row.args);
    ASSERT_TRUE(answer.has_value()) << row.name;
    EXPECT_EQ(describe(*answer),
              std::string("err invalid args `") + row.key + "` for command `" + row.name + "`: " + row.cause)
        << row.args;
}

INSTANTIATE_TEST_SUITE_P(CommandTable, RowDecoding, ::testing::ValuesIn(decode_rows),
                         [](const ::testing::TestParamInfo<DecodeRow>& row) {
                             // GoogleTest needs names that are unique within the suite and made of
                             // letters, digits and underscores. The command alone would repeat for
                             // saves_action, so the key is added, as in saves_action_roots; a
                             // second row for the same command and key would clash.
                             return std::string(row.param.name) + "_" + row.param.key;
                         });

TEST(CommandTable, OnlyExactNamesMatch) {
    Harness h;
    // The lookup compares the whole name: other case, a trailing space, one letter less, one
    // letter more and no text at all each find nothing, which the harness reports as an empty
    // optional instead of an error answer.
    for (const char* name : {"OS_PLATFORM", "Os_platform", "os_platform ", "os_platfor", "", "os_platformx"})
        EXPECT_FALSE(h.call(name, "{}").has_value()) << '"' << name << '"';
    // The text repeats the name as the caller wrote it.
    EXPECT_EQ(command_not_found("OS_PLATFORM"), "Command OS_PLATFORM not found");
}

TEST(FixedAnswers, AnswerTheirTexts) {
    struct Row {
        const char* name;
        const char* args;
        // Owns its text, unlike the two fields above, because some rows take it from missing(),
        // whose temporary string would be gone before the loop reads it.
        std::string expected;
    };
    // A command without keys answers even when its arguments are not JSON, as the second row
    // shows. An item of installed_apks may be an object, where an unknown field such as x is
    // ignored, or an array of exactly four values in field order: three are refused as invalid
    // length 3 and five as invalid length 5.
    const Row rows[] = {
        {"os_platform", R"({"anything":[1,2]})", "ok \"pc\""},
        {"os_platform", "not json at all", "ok \"pc\""},
        {"clear_apk_cache", "{}", "ok null"},
        {"perform_apk_self_update", R"({"url":"https://x"})", "err perform_apk_self_update is Android-only"},
        {"launch_apk", R"({"package":"com.x"})", "err launch_apk is Android-only"},
        {"install_apk", R"({"slug":"demo"})", "err install_apk is Android-only"},
        {"sprite_files", R"({"slug":"demo"})", "err Not available."},
        {"sprite_root_get", R"({"slug":"demo"})", "err Not available."},
        {"sprite_rpy_sources", R"({"slug":"demo"})", "err Not available."},
        {"sprite_root_set", R"({"slug":"demo","path":"/tmp"})", "err Not available."},
        {"sprite_manifest_set", R"({"slug":"demo","json":"{}"})", "err Not available."},
        // The queried packages are read, then dropped.
        {"installed_apks", R"({"items":[]})", "ok []"},
        {"installed_apks",
         R"({"items":[{"slug":"a","package":"p","version":"1","currentVersionName":"1.0"}]})", "ok []"},
        {"installed_apks",
         R"({"items":[{"slug":"a","package":"p","version":"1","currentVersionName":"1","x":1}]})", "ok []"},
        {"installed_apks", R"({"items":[["a","p","1","1.0"]]})", "ok []"},
        {"installed_apks", "{}", missing("installed_apks", "items")},
        {"installed_apks", R"({"items":null})",
         "err invalid args `items` for command `installed_apks`: invalid type: null, expected a sequence"},
        {"installed_apks", R"({"items":[["a","p","1"]]})",
         "err invalid args `items` for command `installed_apks`: invalid length 3, expected struct ApkQuery "
         "with 4 "
         "elements"},
        {"installed_apks", R"({"items":[["a","p","1","2","3"]]})",
         "err invalid args `items` for command `installed_apks`: invalid length 5, expected fewer elements "
         "in array"},
        {"installed_apks", R"({"items":[{"slug":"a"}]})",
         "err invalid args `items` for command `installed_apks`: missing field `package`"},
        {"installed_apks", R"({"items":[7]})",
         "err invalid args `items` for command `installed_apks`: invalid type: integer `7`, expected struct "
         "ApkQuery"},
        // The arguments are decoded before the fixed answer.
        {"launch_apk", R"({"package":5})",
         "err invalid args `package` for command `launch_apk`: invalid type: integer `5`, expected a string"},
        {"sprite_manifest_set", R"({"slug":"demo"})", missing("sprite_manifest_set", "json")},
    };
    Harness h;
    for (const Row& row : rows) {
        auto answer = h.call(row.name, row.args);
        ASSERT_TRUE(answer.has_value()) << row.name;
        EXPECT_EQ(describe(*answer), row.expected) << row.name << ' ' << row.args;
    }
}

TEST(Dispatch, BytesPayloadIsRefusedOnTheFirstKey) {
    Harness h;
    // The last argument marks the payload as raw bytes instead of JSON. A row with a key cannot
    // find its value there and is refused, while os_platform asks for no key and so answers as
    // usual.
    EXPECT_EQ(
        describe(*h.call("launch_apk", "", true)),
        "err invalid args `package` for command `launch_apk`: command launch_apk expected a value for key "
        "package but the IPC call used a bytes payload");
    EXPECT_EQ(describe(*h.call("os_platform", "", true)), "ok \"pc\"");
}

// Bodies that show how the row machinery decodes each argument type and answers.
std::string text_body(std::string value) {
    return "text:" + value;
}
// std::to_string writes six decimals, so an integer 4 in the arguments comes back as
// number:4.000000.
std::string number_body(double value) {
    return "number:" + std::to_string(value);
}
std::string optional_text_body(std::optional<std::string> value) {
    return value ? "some:" + *value : "none";
}
// Three results, so that an absent flag is told apart from one sent as false.
std::string optional_bool_body(std::optional<bool> value) {
    return !value ? "none" : *value ? "true" : "false";
}
// The entry "none" tells an absent list from an empty one, which is answered as [].
std::vector<std::string> optional_list_body(std::optional<std::vector<std::string>> value) {
    return value.value_or(std::vector<std::string>{"none"});
}
// Counts the runs of two_keys_body, so that a test can tell whether the body was reached. Atomic
// because its row is asynchronous and the body can run on another thread than the test that reads
// the count.
std::atomic<int> two_keys_runs{0};
// The App and AppState parameters are supplied by the dispatch and take no key; the two keys of
// the row belong to the two strings. A Result<void> that succeeds is answered as null.
Result<void> two_keys_body(App&, AppState&, std::string, std::string) {
    ++two_keys_runs;
    return ok();
}

// Keys are matched to the body's decoded parameters by position, and the type of each parameter
// decides how its value is decoded and whether it may be absent. These rows are not in
// command_table(), so calling them by name would find nothing.
const CommandEntry text_cmd = command<&text_body>("t_text", CommandKind::sync, "slug");
const CommandEntry number_cmd = command<&number_body>("t_number", CommandKind::sync, "rating");
const CommandEntry optional_text_cmd = command<&optional_text_body>("t_opt", CommandKind::sync, "exe");
const CommandEntry optional_bool_cmd = command<&optional_bool_body>("t_bool", CommandKind::async, "enabled");
const CommandEntry optional_list_cmd = command<&optional_list_body>("t_list", CommandKind::sync, "roots");
const CommandEntry two_keys_cmd = command<&two_keys_body>("t_two", CommandKind::async, "slug", "platform");

TEST(Arguments, DecodeByTypeWithExactTexts) {
    struct Row {
        const CommandEntry* entry;
        const char* args;
        std::string expected;
    };
    auto invalid = [](const char* key, const char* cmd, const char* cause) {
        return std::string("err invalid args `") + key + "` for command `" + cmd + "`: " + cause;
    };
    // A payload that is not an object, such as ["demo"] or an empty text, holds no keys and is
    // therefore reported as a missing key, not as a JSON error. Keys are matched exactly, so Slug
    // does not stand in for slug, and keys the row does not ask for are passed over.
    const Row rows[] = {
        // text
        {&text_cmd, R"({"slug":"demo"})", R"(ok "text:demo")"},
        {&text_cmd, "{}", missing("t_text", "slug")},
        {&text_cmd, R"({"Slug":"demo"})", missing("t_text", "slug")},
        {&text_cmd, R"({"slug":null})", invalid("slug", "t_text", "invalid type: null, expected a string")},
        {&text_cmd, R"({"slug":5})",
         invalid("slug", "t_text", "invalid type: integer `5`, expected a string")},
        {&text_cmd, R"({"slug":["a"]})",
         invalid("slug", "t_text", "invalid type: sequence, expected a string")},
        {&text_cmd, R"({"other":1,"slug":"x"})", R"(ok "text:x")"},
        {&text_cmd, "[\"demo\"]", missing("t_text", "slug")},
        {&text_cmd, "", missing("t_text", "slug")},
        // number: integer or fraction, as a 64-bit float
        {&number_cmd, R"({"rating":4})", R"(ok "number:4.000000")"},
        {&number_cmd, R"({"rating":4.5})", R"(ok "number:4.500000")"},
        {&number_cmd, R"({"rating":-2})", R"(ok "number:-2.000000")"},
        {&number_cmd, R"({"rating":"4"})",
         invalid("rating", "t_number", R"(invalid type: string "4", expected f64)")},
        {&number_cmd, R"({"rating":null})",
         invalid("rating", "t_number", "invalid type: null, expected f64")},
        {&number_cmd, "{}", missing("t_number", "rating")},
        // optional text: absent and null are none
        {&optional_text_cmd, "{}", R"(ok "none")"},
        {&optional_text_cmd, R"({"exe":null})", R"(ok "none")"},
        {&optional_text_cmd, R"({"exe":"game.sh"})", R"(ok "some:game.sh")"},
        {&optional_text_cmd, R"({"exe":5})",
         invalid("exe", "t_opt", "invalid type: integer `5`, expected a string")},
        // optional boolean
        {&optional_bool_cmd, "{}", R"(ok "none")"},
        {&optional_bool_cmd, R"({"enabled":false})", R"(ok "false")"},
        {&optional_bool_cmd, R"({"enabled":"yes"})",
         invalid("enabled", "t_bool", R"(invalid type: string "yes", expected a boolean)")},
        // optional list of texts
        {&optional_list_cmd, "{}", R"(ok ["none"])"},
        {&optional_list_cmd, R"({"roots":null})", R"(ok ["none"])"},
        {&optional_list_cmd, R"({"roots":[]})", "ok []"},
        {&optional_list_cmd, R"({"roots":["a","b"]})", R"(ok ["a","b"])"},
        {&optional_list_cmd, R"({"roots":"a"})",
         invalid("roots", "t_list", R"(invalid type: string "a", expected a sequence)")},
        {&optional_list_cmd, R"({"roots":["a",1]})",
         invalid("roots", "t_list", "invalid type: integer `1`, expected a string")},
        // keys in order: the first failing one is named
        {&two_keys_cmd, "{}", missing("t_two", "slug")},
        {&two_keys_cmd, R"({"slug":1})",
         invalid("slug", "t_two", "invalid type: integer `1`, expected a string")},
        {&two_keys_cmd, R"({"slug":"a"})", missing("t_two", "platform")},
        {&two_keys_cmd, R"({"platform":"pc","slug":"a"})", "ok null"},
    };
    Harness h;
    for (const Row& row : rows)
        EXPECT_EQ(describe(h.call_entry(*row.entry, row.args)), row.expected)
            << row.entry->name << ' ' << row.args;
}

TEST(Arguments, BodyDoesNotRunWhenDecodingFails) {
    Harness h;
    // The counter belongs to the whole test program, and the last row of
    // DecodeByTypeWithExactTexts raises it too, so it has to start from zero here.
    two_keys_runs = 0;
    // slug decodes and only platform is missing, which shows that the body waits for all of its
    // arguments and not just the first.
    EXPECT_FALSE(h.call_entry(two_keys_cmd, R"({"slug":"a"})").ok());
    EXPECT_EQ(two_keys_runs.load(), 0);
    EXPECT_TRUE(h.call_entry(two_keys_cmd, R"({"slug":"a","platform":"pc"})").ok());
    EXPECT_EQ(two_keys_runs.load(), 1);
}

// The what() of a standard exception becomes the error text of the call.
std::string throwing_body(std::string) {
    throw std::runtime_error("disk on fire");
}
// An int carries no message, so the answer falls back to a sentence that names the command.
std::string throwing_other_body() {
    throw 42;
}
std::string out_of_memory_body() {
    throw std::bad_alloc();
}
// Stands in the place of the encoder that turns a body's value into the answer text. Its failure
// becomes the call's error even though plain_body itself succeeded.
Result<std::string> failing_encoder(std::string) {
    return fail("writer failed");
}
std::string plain_body() {
    return "x";
}

const CommandEntry throws_sync = command<&throwing_body>("t_throw", CommandKind::sync, "slug");
const CommandEntry throws_async = command<&throwing_body>("t_throw_async", CommandKind::async, "slug");
const CommandEntry throws_other = command<&throwing_other_body>("t_throw_other", CommandKind::async);
const CommandEntry runs_out_of_memory = command<&out_of_memory_body>("t_memory", CommandKind::async);
// The second template argument replaces the encoder that would otherwise be chosen for the body's
// return type.
const CommandEntry encoder_fails = command<&plain_body, &failing_encoder>("t_encode", CommandKind::sync);

// Every call is answered exactly once, whatever its body does.
TEST(Dispatch, AnswersExactlyOnce) {
    struct Row {
        const CommandEntry* entry;
        const char* args;
        const char* expected;
    };
    const Row rows[] = {
        {&throws_sync, R"({"slug":"a"})", "err disk on fire"},
        {&throws_async, R"({"slug":"a"})", "err disk on fire"},
        {&throws_other, "{}", "err command t_throw_other failed"},
        // A failed allocation is told as a sentence, never as "std::bad_alloc".
        {&runs_out_of_memory, "{}", "err The work of t_memory was too large for the memory available."},
        {&encoder_fails, "{}", "err writer failed"},
        {&text_cmd, R"({"slug":"a"})", R"(ok "text:a")"},
        {&two_keys_cmd, "{}",
         "err invalid args `slug` for command `t_two`: command t_two missing required key slug"},
    };
    Harness h;
    for (const Row& row : rows) {
        std::mutex mutex;
        // A list and not a single text, so that a second answer shows as an extra entry instead of
        // overwriting the first.
        std::vector<std::string> answers;
        std::latch answered(1);
        dispatch_entry(*row.entry, h.app(), h.state(),
                       {std::string(row.entry->name), row.args, [&](Result<std::string> r) {
                            {
                                // The answer is stored before count_down, so it is there once
                                // wait() returns.
                                std::lock_guard lock(mutex);
                                answers.push_back(describe(r));
                            }
                            answered.count_down();
                        }});
        answered.wait();
        std::this_thread::sleep_for(20ms); // room for a wrong second answer
        // Still needed after the wait, since a second answer could be arriving on another thread
        // while the list is compared.
        std::lock_guard lock(mutex);
        EXPECT_EQ(answers, std::vector<std::string>{row.expected}) << row.entry->name;
    }
}

TEST(Dispatch, AResponderThatThrowsIsCalledOnce) {
    Harness h;
    std::atomic<int> calls{0};
    // The body throws, which becomes an error answer, and then the responder throws as well. That
    // second exception must neither be taken for another failure of the body and answered again
    // nor leave dispatch_entry. The row is synchronous, so the count is final when the call
    // returns.
    dispatch_entry(throws_sync, h.app(), h.state(), {"t_throw", R"({"slug":"a"})", [&](Result<std::string>) {
                                                         ++calls;
                                                         throw std::runtime_error("bridge gone");
                                                     }});
    EXPECT_EQ(calls.load(), 1);
}

// Asynchronous calls return at once and answer from their task, in the order they end.
std::latch* release_first = nullptr;
// A body receives only its arguments and cannot capture a local of the test, so the latch comes
// through the global pointer. The pointer must be set before a call with the tag "first" is
// dispatched and stay valid until that call ends; other tags return at once.
std::string slow_body(std::string tag) {
    if (tag == "first")
        release_first->wait();
    return tag;
}
const CommandEntry slow_cmd = command<&slow_body>("t_slow", CommandKind::async, "tag");

TEST(Dispatch, AsyncAnswersArriveInTheOrderTheyEnd) {
    Harness h;
    std::latch release(1);
    release_first = &release;
    std::mutex mutex;
    std::vector<std::string> order;
    std::latch both(2);
    auto record = [&](Result<std::string> r) {
        {
            std::lock_guard lock(mutex);
            order.push_back(describe(r));
        }
        both.count_down();
    };
    dispatch_entry(slow_cmd, h.app(), h.state(), {"t_slow", R"({"tag":"first"})", record});
    // Needs a second task to run while the first is blocked. If tasks ran one at a time, this one
    // could not start before the release below.
    dispatch_entry(slow_cmd, h.app(), h.state(), {"t_slow", R"({"tag":"second"})", record});
    // The second ends while the first still waits.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Polls with a deadline instead of waiting on a latch, so that tasks run one at a time lead to
    // a failed comparison after ten seconds and not to a hang.
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (!order.empty() || std::chrono::steady_clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(1ms);
    }
    // Comes only after an answer was recorded or the deadline passed. Released any earlier, the
    // first call could end before the second and the order would be left to chance.
    release.count_down();
    // Both answers must be in before the test ends, because the responders refer to the mutex, the
    // list and the latch in this frame.
    both.wait();
    EXPECT_EQ(order, (std::vector<std::string>{R"(ok "second")", R"(ok "first")"}));
}

TEST(Dispatch, AsyncDecodingFailureIsAnsweredFromTheTask) {
    Harness h;
    std::promise<std::thread::id> answered_on;
    auto answer_thread = answered_on.get_future();
    std::string text;
    bool handled =
        dispatch_command(h.app(), h.state(), {"install_apk", "{}", [&](Result<std::string> r) {
                                                  // Written before set_value, which makes it visible
                                                  // to the thread that returns from get(), so text
                                                  // needs no lock.
                                                  text = describe(r);
                                                  answered_on.set_value(std::this_thread::get_id());
                                              }});
    // True means that the name was found in the table, not that the call succeeded: this one is
    // refused for its missing key.
    EXPECT_TRUE(handled);
    // The get() also waits for the answer, so it has to stay ahead of the comparison of text. The
    // differing ids show that even a refusal that runs no body is not answered on the calling
    // thread.
    EXPECT_NE(answer_thread.get(), std::this_thread::get_id());
    EXPECT_EQ(text, missing("install_apk", "slug"));
}

} // namespace
} // namespace vmq
