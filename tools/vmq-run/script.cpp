/*
 * Runs a stream of JSON command lines and writes the answers in line order, even when they come in
 * out of order. Each line that is not blank takes a numbered slot before it is parsed, and its
 * answer goes there, be it a parse error, an unknown command or the result from the command's
 * callback. The reading loop and the callbacks share the slot queue under one mutex.
 */
#include "script.h"

#include "app/command.h"
#include "json/codec.h"
#include "json/value.h"
#include "json/writer.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace vmq::run {

namespace {

struct ScriptLine {
    std::string cmd;
    std::string args_json;
    bool async = false;
};

Result<ScriptLine> parse_line(const std::string& text) {
    Result<json::Value> read = json::read_json<json::Value>(text);
    if (!read.ok())
        return fail("invalid script line: " + read.error());
    const json::Value& line = read.value();
    if (line.kind() != json::Value::Kind::object)
        return fail("invalid script line: expected an object");
    const json::Value* cmd = line.find("cmd");
    if (cmd == nullptr || cmd->kind() != json::Value::Kind::string)
        return fail("invalid script line: \"cmd\" must be a string");
    ScriptLine parsed{cmd->as_string(), "{}", false};
    // Arguments of any JSON kind are accepted and turned back into text; a line without them sends
    // "{}".
    if (const json::Value* args = line.find("args"))
        parsed.args_json = json::to_json(*args);
    if (const json::Value* async = line.find("async")) {
        if (async->kind() != json::Value::Kind::boolean)
            return fail("invalid script line: \"async\" must be a boolean");
        parsed.async = async->as_bool();
    }
    return parsed;
}

// A result is spliced in as it stands, so it must already be JSON: 3 gives {"ok":3}. Error text is
// plain, so the writer has to quote it.
std::string answer_line(const Result<std::string>& answer) {
    if (answer.ok())
        return "{\"ok\":" + answer.value() + "}\n";
    json::Writer w;
    w.raw('{');
    w.key("err");
    w.string(answer.error());
    w.raw('}');
    return w.take() + "\n";
}

// Answers in line order: a line is written once it and every line before it are in.
class OrderedOutput {
  public:
    explicit OrderedOutput(std::ostream& out) : out_(out) {}

    std::size_t open() {
        std::lock_guard lock(mutex_);
        pending_.emplace_back();
        return first_ + pending_.size() - 1;
    }

    // Each slot must be filled once only, since a written slot has left the queue. If slot 1 is
    // answered before slot 0, it is held; filling slot 0 then writes both and moves first_ to 2.
    void fill(std::size_t slot, const Result<std::string>& answer) {
        std::lock_guard lock(mutex_);
        pending_[slot - first_] = answer_line(answer);
        while (!pending_.empty() && pending_.front()) {
            out_ << *pending_.front();
            pending_.pop_front();
            ++first_;
        }
        out_.flush();
        filled_.notify_all();
    }

    void wait_for(std::size_t slot) {
        std::unique_lock lock(mutex_);
        // The first test must come first: once the slot has been written, slot - first_ would wrap
        // round and index outside the queue.
        filled_.wait(lock, [&] { return slot < first_ || pending_[slot - first_].has_value(); });
    }

    void wait_all() {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [&] { return pending_.empty(); });
    }

  private:
    std::ostream& out_;
    std::mutex mutex_;
    std::condition_variable filled_;
    std::deque<std::optional<std::string>> pending_;
    // Slot number of the front of pending_, which is also the count of lines already written.
    std::size_t first_ = 0;
};

} // namespace

void run_script(App& app, AppState& state, std::istream& in, std::ostream& out) {
    OrderedOutput output(out);
    std::string text;
    while (std::getline(in, text)) {
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        std::size_t slot = output.open();
        Result<ScriptLine> line = parse_line(text);
        if (!line.ok()) {
            output.fill(slot, line.err());
            continue;
        }
        std::string name = line->cmd;
        CommandCall call{name, std::move(line->args_json),
                         [&output, slot](Result<std::string> answer) { output.fill(slot, answer); }};
        if (!dispatch_command(app, state, std::move(call))) {
            output.fill(slot, fail(command_not_found(name)));
            continue;
        }
        if (!line->async)
            output.wait_for(slot);
    }
    // The callbacks hold a reference to the local output, so returning before the async ones have
    // answered would leave them with a dead object.
    output.wait_all();
}

} // namespace vmq::run
