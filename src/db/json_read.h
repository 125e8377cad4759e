#pragma once
// Readers that turn one parsed JSON value into a typed value, with the error
// texts shown to the person: "invalid type: {found}, expected {what}" and
// "invalid value: {found}, expected {what}". The record readers and the
// command arguments share them, so a wrong argument reads the same anywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace qt::db::json {

using Json = nlohmann::json;

// What a value is, as error texts name it: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Json& value);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view field);

Result<std::string> read_text(const Json& value);                    // expected "a string"
Result<std::optional<std::string>> read_opt_text(const Json& value); // null: nothing
// A JSON integer in the signed 64-bit range; numbers written with a fraction
// or an exponent (1.0, 1e3) are refused as floating point.
Result<int64_t> read_i64(const Json& value);                          // expected "i64"
Result<std::optional<int64_t>> read_opt_i64(const Json& value);
Result<bool> read_bool(const Json& value);                            // expected "a boolean"
Result<std::optional<bool>> read_opt_bool(const Json& value);
Result<double> read_f64(const Json& value);                           // expected "f64"

}  // namespace qt::db::json
