#pragma once
#include <string>

namespace qt::watch {

// The site of a page address: its host less a leading "www.", in small letters,
// and "/" with its first non-empty path segment when there is one. "" for a
// text that is no absolute URL or has no host.
std::string site_of_url(const std::string& url);

}  // namespace qt::watch
