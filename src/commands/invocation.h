#pragma once
// One command call as the shell hands it over, and the way back.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/managed.h"

namespace qt::commands {

// Answers one call. Exactly one of the two is used per handled call.
class Responder {
 public:
  virtual ~Responder() = default;
  // `json_text`: the result as compact JSON text.
  virtual void answer(std::string json_text) = 0;
  // The error, normally a JSON string holding the error text.
  virtual void reject(nlohmann::json value) = 0;
};

// The arguments: a parsed JSON value, or the raw bytes of a binary call.
using Payload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct Invocation {
  std::string command;  // compared byte for byte
  Payload args = nlohmann::json::object();
  core::AppHandle app;   // reached from the calling web view
  std::shared_ptr<Responder> responder;
};

}  // namespace qt::commands
