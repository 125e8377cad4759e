#include "bridge/tab.h"

#include <nlohmann/json.hpp>

namespace qt::bridge {
namespace {

using json = nlohmann::json;

// Streams the text once: the DOM parser keeps the last of two equal keys, but
// a member given twice must make the text unreadable.
class TabReader : public nlohmann::json_sax<json> {
 public:
  Tab tab;
  bool refused = false;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t v) override {
    if (depth_ == 1 && member_ == Member::at) {
      tab.at = v;
      member_ = Member::none;
      return true;
    }
    return scalar();
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (depth_ == 1 && member_ == Member::at && v <= static_cast<number_unsigned_t>(INT64_MAX)) {
      tab.at = static_cast<std::int64_t>(v);
      member_ = Member::none;
      return true;
    }
    return scalar();
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool string(string_t& s) override {
    if (depth_ == 1 && (member_ == Member::url || member_ == Member::app_key)) {
      (member_ == Member::url ? tab.url : tab.app_key) = std::move(s);
      member_ = Member::none;
      return true;
    }
    return scalar();
  }
  bool start_object(std::size_t) override {
    if (depth_ == 0) seen_object_ = true;
    if (!nested_value()) return false;
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return refuse();
    if (!nested_value()) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ != 1) return true;
    member_ = Member::none;
    if (k == "url") return claim(Member::url, seen_url_);
    if (k == "app_key") return claim(Member::app_key, seen_app_key_);
    if (k == "at") return claim(Member::at, seen_at_);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return refuse();
  }

  bool complete() const { return !refused && seen_object_; }

 private:
  enum class Member { none, url, app_key, at };

  bool refuse() {
    refused = true;
    return false;
  }
  bool claim(Member m, bool& seen) {
    if (seen) return refuse();
    seen = true;
    member_ = m;
    return true;
  }
  // A scalar: the top-level text or a member of the wrong type.
  bool scalar() {
    if (depth_ == 0) return refuse();
    if (depth_ == 1 && member_ != Member::none) return refuse();
    return true;
  }
  // An object or array as a member value is only allowed for other members.
  bool nested_value() {
    if (depth_ == 1 && member_ != Member::none) return refuse();
    return true;
  }

  int depth_ = 0;
  Member member_ = Member::none;
  bool seen_object_ = false;
  bool seen_url_ = false, seen_app_key_ = false, seen_at_ = false;
};

}  // namespace

std::optional<Tab> tab_from_json(std::string_view text) {
  TabReader reader;
  const bool ok = json::sax_parse(text.begin(), text.end(), &reader, json::input_format_t::json, true);
  if (!ok || !reader.complete()) return std::nullopt;
  return std::move(reader.tab);
}

}  // namespace qt::bridge
