#include "auth/page.h"

#include <string_view>

namespace qt::auth {
namespace {

constexpr std::string_view kTemplate = R"HTML(<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Quorvia Time</title>
<style>
:root {
  color-scheme: light dark;
  --bg: light-dark(#e8e8e8, #0c0c0c);
  --bg-raised: light-dark(#ffffff, #181818);
  --fg: light-dark(#000000, #c8c8c8);
  --title: light-dark(#000000, #ffffff);
  --fg-muted: light-dark(#585858, #989898);
  --accent-ink: light-dark({{accent_light}}, {{accent_dark}});
  --shadow: 0 0 0 1px light-dark(rgb(0 0 0 / 3%), rgb(0 0 0 / 40%)), 0 6px 16px -6px light-dark(rgb(0 0 0 / 8%), rgb(0 0 0 / 55%));
}
* { box-sizing: border-box; }
html, body { height: 100%; margin: 0; }
body {
  display: flex;
  align-items: center;
  justify-content: center;
  background: var(--bg);
  color: var(--fg);
  font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Cantarell, sans-serif;
}
.card {
  display: flex;
  flex-direction: column;
  align-items: center;
  gap: 16px;
  max-width: 320px;
  padding: 40px 32px;
  text-align: center;
  background: var(--bg-raised);
  border-radius: 12px;
  box-shadow: var(--shadow);
}
.brand { height: 22px; width: auto; color: var(--title); }
h1 { margin: 0; font-size: 20px; font-weight: 600; color: var(--title); }
p { margin: 0; font-size: 14px; color: var(--fg-muted); }
</style>
</head>
<body>
<div class="card">
<svg class="brand" role="img" aria-label="Quorvia" viewBox="0 0 132 22" fill="currentColor" xmlns="http://www.w3.org/2000/svg"><path d="M11 1a10 10 0 1 0 5.6 18.3l2.6 2.6 2.1-2.1-2.6-2.6A10 10 0 0 0 11 1zm0 3a7 7 0 1 1 0 14 7 7 0 0 1 0-14z"/><rect x="29" y="2" width="1" height="18" fill="#999999"/><text x="38" y="17" font-size="16" font-weight="600" font-family="-apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Cantarell, sans-serif">Quorvia</text></svg>
<svg width="40" height="40" viewBox="0 0 40 40" fill="none" xmlns="http://www.w3.org/2000/svg"><circle cx="20" cy="20" r="18.5" stroke="var(--accent-ink)" stroke-width="3" stroke-linecap="round"/>{{mark}}</svg>
<h1>{{heading}}</h1>
<p>{{message}}</p>
</div>
</body>
</html>
)HTML";

void fill(std::string& page, std::string_view slot, std::string_view value) {
  std::string key = "{{" + std::string(slot) + "}}";
  for (size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + value.size())) {
    page.replace(at, key.size(), value);
  }
}

}  // namespace

std::string outcome_page(bool success) {
  std::string page(kTemplate);
  if (success) {
    fill(page, "accent_light", "#008200");
    fill(page, "accent_dark", "#00a800");
    fill(page, "mark",
         R"SVG(<path d="M12 20.5l5.5 5.5L28 14" stroke="var(--accent-ink)" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/>)SVG");
    fill(page, "heading", "Signed in");
    fill(page, "message", "You can close this window and go back to Quorvia Time.");
  } else {
    fill(page, "accent_light", "#e5002a");
    fill(page, "accent_dark", "#ff1a44");
    fill(page, "mark",
         R"SVG(<path d="M14 14l12 12M26 14L14 26" stroke="var(--accent-ink)" stroke-width="3" stroke-linecap="round"/>)SVG");
    fill(page, "heading", "Sign-in failed");
    fill(page, "message", "Go back to Quorvia Time and try again.");
  }
  return page;
}

}  // namespace qt::auth
