#include "db/json_read.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace qt::db::json {

namespace {

// Shortest text that reads back as the same number, always with a decimal
// point or an exponent so it reads as a float ("1.0", "1000.0", "1.5e300").
std::string float_text(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  double mag = std::fabs(v);
  auto fmt = (mag == 0 || (mag >= 1e-5 && mag < 1e16)) ? std::chars_format::fixed : std::chars_format::scientific;
  auto res = std::to_chars(buf, buf + sizeof buf, v, fmt);
  std::string text(buf, res.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

}  // namespace

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case Json::value_t::string: return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
  }
  return "unknown";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + describe(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

Result<std::string> read_text(const Json& value) {
  if (!value.is_string()) return err(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<std::optional<std::string>> read_opt_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = read_text(value);
  if (!text) return err(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<int64_t> read_i64(const Json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return err(invalid_value(value, "i64"));
    return static_cast<int64_t>(u);
  }
  return err(invalid_type(value, "i64"));
}

Result<std::optional<int64_t>> read_opt_i64(const Json& value) {
  if (value.is_null()) return std::optional<int64_t>();
  auto v = read_i64(value);
  if (!v) return err(v.error());
  return std::optional<int64_t>(*v);
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return err(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::optional<bool>> read_opt_bool(const Json& value) {
  if (value.is_null()) return std::optional<bool>();
  auto v = read_bool(value);
  if (!v) return err(v.error());
  return std::optional<bool>(*v);
}

Result<double> read_f64(const Json& value) {
  if (value.is_number_float()) return value.get<double>();
  if (value.is_number_unsigned()) return static_cast<double>(value.get<uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<int64_t>());
  return err(invalid_type(value, "f64"));
}

}  // namespace qt::db::json
