#include "commands/args.h"

namespace qt::commands {

namespace {
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}
}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner) {
  return cat({"invalid args `", key, "` for command `", command, "`: ", inner});
}

std::string state_not_managed_text(std::string_view key, std::string_view command) {
  return cat({"state not managed for field `", key, "` on command `", command,
              "`. You must call `.manage()` before using this command"});
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return cat({"command ", command, " missing required key ", key});
}

Result<const nlohmann::json*> find_arg(const Call& call, std::string_view key) {
  const auto* json = std::get_if<nlohmann::json>(&call.args);
  if (!json)
    return err(cat({"command ", call.command, " expected a value for key ", key,
                    " but the IPC call used a bytes payload"}));
  const nlohmann::json* none = nullptr;
  if (!json->is_object()) return none;
  auto it = json->find(key);
  if (it == json->end()) return none;
  return &*it;
}

}  // namespace qt::commands
