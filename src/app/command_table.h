#pragma once
// The table of the pages' commands: name, kind, argument keys and body of each.

#include "app/command.h"
#include "app/command_row.h"

#include <span>
#include <string_view>

namespace vmq {

std::span<const CommandEntry> command_table();
// The row of exactly this name (letter case included), or nullptr.
const CommandEntry* find_command(std::string_view name);
// What dispatch_command does once the name has matched `entry`.
void dispatch_entry(const CommandEntry& entry, App& app, AppState& state, CommandCall call);

} // namespace vmq
