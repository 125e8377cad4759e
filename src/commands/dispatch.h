#pragma once
// The command handler: finds a command by its exact name, reads its
// parameters and answers the call through the invocation's responder.
#include <string>
#include <string_view>
#include <vector>

#include "commands/invocation.h"
#include "commands/params.h"

namespace qt::commands {

// How a command runs: inside the handler call, or as a task on the pool.
enum class Runs { Inline, Task };

// Whether a success is answered: a restart ends the process instead.
enum class Answers { Always, FailureOnly };

struct Command {
  std::string_view name;
  Runs runs;
  Handler handler;
  Answers answers = Answers::Always;
};

// Every command, in one table (table.cpp).
const std::vector<Command>& command_table();
// The command with exactly this name (byte for byte), or null.
const Command* find_command(std::string_view name);

// Handled: true for every known name, which is then answered (at once, or
// by its task); false for an unknown name, which is not answered at all.
bool invoke_handler(Invocation invocation);

// The installer kind this executable was packaged as, as the update endpoint
// names it ("deb", "app", ... or "none").
std::string bundle_type();
// The shell's one-line entry.
inline bool invoke_handler_shim(Invocation invocation) { return invoke_handler(std::move(invocation)); }

// The shell's texts for what never reaches a command.
std::string command_not_found_text(std::string_view name);    // "Command {} not found"
std::string command_not_allowed_text(std::string_view name);  // "Command {} not allowed by ACL"
// The answer of a command whose body is not part of this build.
std::string command_not_available_text(std::string_view name);

// Writes a reply to the responder: an answer, or a rejection with the text.
void respond(Responder& responder, Reply reply);

}  // namespace qt::commands
