#pragma once
// Reading command parameters: the application handle, managed state, and
// values from the arguments by key, with the dispatcher's error texts.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/invocation.h"
#include "platform/result.h"

namespace qt::commands {

// What a parameter reader sees of a call.
struct Call {
  std::string_view command;
  const Payload& args;
  const core::AppHandle& app;
};

// "invalid args `{key}` for command `{command}`: {inner}"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view inner);
// "state not managed for field `{key}` on command `{command}`. ..."
std::string state_not_managed_text(std::string_view key, std::string_view command);

// Finds `key` in the arguments: null when it is missing (or the arguments
// are not an object); the inner error text for a bytes payload.
Result<const nlohmann::json*> find_arg(const Call& call, std::string_view key);

// Converts one present value; the error is the inner text.
template <class T>
using Convert = std::function<Result<T>(const nlohmann::json&)>;

// A required value: a missing key fails with "command {} missing required key {}".
template <class T>
Result<T> read_required(const Call& call, std::string_view key, const Convert<T>& convert);
// An optional value: a missing key or null gives nothing.
template <class T>
Result<std::optional<T>> read_optional(const Call& call, std::string_view key, const Convert<T>& convert);

// Managed state looked up by type.
template <class T>
Result<std::reference_wrapper<T>> read_state(const Call& call, std::string_view key) {
  auto value = call.app.try_get<T>();
  if (!value) return err(state_not_managed_text(key, call.command));
  return std::ref(*value);
}

// --- implementation of the templates ---

std::string missing_key_text(std::string_view command, std::string_view key);

template <class T>
Result<T> read_required(const Call& call, std::string_view key, const Convert<T>& convert) {
  auto found = find_arg(call, key);
  if (!found) return err(invalid_args_text(key, call.command, found.error()));
  if (!*found) return err(invalid_args_text(key, call.command, missing_key_text(call.command, key)));
  auto value = convert(**found);
  if (!value) return err(invalid_args_text(key, call.command, value.error()));
  return std::move(*value);
}

template <class T>
Result<std::optional<T>> read_optional(const Call& call, std::string_view key, const Convert<T>& convert) {
  auto found = find_arg(call, key);
  if (!found) return err(invalid_args_text(key, call.command, found.error()));
  if (!*found || (*found)->is_null()) return std::optional<T>{};
  auto value = convert(**found);
  if (!value) return err(invalid_args_text(key, call.command, value.error()));
  return std::optional<T>(std::move(*value));
}

}  // namespace qt::commands
