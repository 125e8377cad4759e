#include "commands/dispatch.h"

#include <unordered_map>

#include "commands/worker_pool.h"

namespace qt::commands {

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string command_not_allowed_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

std::string command_not_available_text(std::string_view name) {
  return "Command " + std::string(name) + " is not available in this build.";
}

const Command* find_command(std::string_view name) {
  static const auto* index = [] {
    auto* m = new std::unordered_map<std::string_view, const Command*>();
    for (const auto& c : command_table()) m->emplace(c.name, &c);
    return m;
  }();
  auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

void respond(Responder& responder, Reply reply) {
  if (reply)
    responder.answer(std::move(*reply));
  else
    responder.reject(nlohmann::json(reply.error()));
}

namespace {

void run(const Command& command, const Invocation& inv) {
  Call call{inv.command, inv.args, inv.app};
  Reply reply = command.handler(call);
  if (reply && command.answers == Answers::FailureOnly) return;
  if (inv.responder) respond(*inv.responder, std::move(reply));
}

}  // namespace

bool invoke_handler(Invocation invocation) {
  const Command* command = find_command(invocation.command);
  if (!command) return false;
  if (command->runs == Runs::Inline) {
    run(*command, invocation);
    return true;
  }
  auto pool = invocation.app.try_get<WorkerPool>();
  WorkerPool& target = pool ? *pool : WorkerPool::shared();
  target.spawn([command, inv = std::move(invocation)] { run(*command, inv); });
  return true;
}

}  // namespace qt::commands
