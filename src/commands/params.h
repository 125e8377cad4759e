#pragma once
// Parameter descriptors and `handler`, which turns a body and its parameters
// into a handler: parameters are read in order, the first failure answers
// the call, and only then does the body run.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "commands/args.h"
#include "db/json_read.h"

namespace qt::commands {

// A body's outcome: compact JSON text, or an error text.
using Reply = Result<std::string>;
using Handler = std::function<Reply(const Call&)>;

// The application handle; never read from the arguments.
struct AppParam {
  using value_type = core::AppHandle;
  std::string_view key;
  Result<value_type> read(const Call& call) const { return call.app; }
};

template <class T>
struct StateParam {
  using value_type = std::reference_wrapper<T>;
  std::string_view key;
  Result<value_type> read(const Call& call) const { return read_state<T>(call, key); }
};

template <class T>
struct ValueParam {
  using value_type = T;
  std::string_view key;
  Result<T> (*convert)(const nlohmann::json&);
  Result<T> read(const Call& call) const { return read_required<T>(call, key, convert); }
};

template <class T>
struct OptionalParam {
  using value_type = std::optional<T>;
  std::string_view key;
  Result<T> (*convert)(const nlohmann::json&);
  Result<value_type> read(const Call& call) const { return read_optional<T>(call, key, convert); }
};

inline AppParam app(std::string_view key = "app") { return {key}; }
template <class T>
StateParam<T> state(std::string_view key) { return {key}; }
// Strict JSON typing: a text is a JSON string only, an integer has neither
// fraction nor exponent, a boolean is true or false.
inline ValueParam<std::string> text(std::string_view key) { return {key, &db::json::read_text}; }
inline OptionalParam<std::string> opt_text(std::string_view key) { return {key, &db::json::read_text}; }
inline ValueParam<std::int64_t> i64(std::string_view key) { return {key, &db::json::read_i64}; }
inline OptionalParam<std::int64_t> opt_i64(std::string_view key) { return {key, &db::json::read_i64}; }
inline ValueParam<bool> boolean(std::string_view key) { return {key, &db::json::read_bool}; }
inline OptionalParam<bool> opt_bool(std::string_view key) { return {key, &db::json::read_bool}; }
inline ValueParam<double> f64(std::string_view key) { return {key, &db::json::read_f64}; }
template <class T>
ValueParam<T> record(std::string_view key, Result<T> (*convert)(const nlohmann::json&)) {
  return {key, convert};
}

namespace detail {
template <class Values, class... P, std::size_t... I>
bool read_all(const Call& call, std::string& error, Values& values, std::index_sequence<I...>,
              const P&... params) {
  [[maybe_unused]] auto one = [&](const auto& param, auto& slot) {  // unused by commands without arguments
    auto r = param.read(call);
    if (!r) {
      error = r.error();
      return false;
    }
    slot.emplace(std::move(*r));
    return true;
  };
  return (one(params, std::get<I>(values)) && ...);
}
}  // namespace detail

template <class F, class... P>
Handler handler(F body, P... params) {
  return [body, params...](const Call& call) -> Reply {
    std::tuple<std::optional<typename P::value_type>...> values;
    std::string error;
    if (!detail::read_all(call, error, values, std::index_sequence_for<P...>{}, params...))
      return err(std::move(error));
    return std::apply([&](auto&... v) -> Reply { return body(std::move(*v)...); }, values);
  };
}

}  // namespace qt::commands
