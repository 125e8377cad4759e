// The pure pieces of the sign-in: PKCE, form encoding, the callback request
// line and the readers of the service's answers.
#include <gtest/gtest.h>

#include "auth/form.h"
#include "auth/loopback.h"
#include "auth/page.h"
#include "auth/pkce.h"
#include "auth/responses.h"
#include "auth/url_check.h"

namespace qt::auth {
namespace {

TEST(Pkce, VerifierAndChallenge) {
  // RFC 7636, appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  std::string a = pkce_verifier(), b = pkce_verifier();
  EXPECT_EQ(a.size(), 43u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(base64url("\xfb\xff"), "-_8");
}

TEST(Form, EncodeAndDecode) {
  EXPECT_EQ(form_encode({{"scope", "time:read time:write"}, {"redirect_uri", "http://127.0.0.1:47821/callback"},
                         {"k*-._~", "a+b&c=d\xc3\xa9"}}),
            "scope=time%3Aread+time%3Awrite&redirect_uri=http%3A%2F%2F127.0.0.1%3A47821%2Fcallback"
            "&k*-._%7E=a%2Bb%26c%3Dd%C3%A9");
  FormPairs decoded = form_decode("a=1&&b&c=x+y%2Bz&d=%zz%4&e=%FF");
  FormPairs want = {{"a", "1"}, {"b", ""}, {"c", "x y+z"}, {"d", "%zz%4"}, {"e", "\xEF\xBF\xBD"}};
  EXPECT_EQ(decoded, want);
  EXPECT_EQ(utf8_lossy("a\xE2\x82z\xC0\xAF"), "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
}

TEST(CallbackOutcome, RequestLines) {
  const std::string S = "expected-state-0123456789abcdefghijklmnopqrs";
  struct Case {
    std::string line;
    bool ok;
    std::string want;  // the code, or the error text
  };
  const std::string mismatch = "The sign-in response did not match this request. Nothing was stored.";
  const std::vector<Case> cases = {
      {"GET /callback?code=abc&state=" + S + " HTTP/1.1", true, "abc"},
      {"POST /callback?code=abc&state=" + S + " HTTP/1.1", true, "abc"},
      {"GET\t /callback?state=" + S + "&code=a%2Bb+c HTTP/1.1\r", true, "a+b c"},
      {"GET /callback?code=a&code=b&state=" + S, true, "b"},
      {"GET /callback?state=x&state=" + S + "&code=c", true, "c"},
      {"GET /x/../callback?code=d&state=" + S + "#frag", true, "d"},
      {"", false, "Malformed request on the loopback listener."},
      {"GET", false, "Malformed request on the loopback listener."},
      {"   \r", false, "Malformed request on the loopback listener."},
      {"GET :99999/callback?code=a", false, "Malformed callback URL."},
      {"GET %zz/callback", false, "Malformed callback URL."},
      {"GET /callback/?code=a&state=" + S, false, "Unexpected path on the loopback listener."},
      {"GET /Callback?code=a&state=" + S, false, "Unexpected path on the loopback listener."},
      {"GET /?code=a&state=" + S, false, "Unexpected path on the loopback listener."},
      {"GET /callback?code=a", false, mismatch},
      {"GET /callback?code=a&state=" + S.substr(1), false, mismatch},
      {"GET /callback?code=a&state=" + S + "x", false, mismatch},
      {"GET /callback?code=a&state=" + S.substr(0, S.size() - 1) + "X", false, mismatch},
      {"GET /callback?error=access_denied&code=a&state=" + S, false, "The sign-in was refused: access_denied"},
      {"GET /callback?state=" + S, false, "The sign-in response carried no code."},
  };
  for (const auto& c : cases) {
    auto r = callback_outcome(c.line, S);
    EXPECT_EQ(r.ok(), c.ok) << c.line;
    EXPECT_EQ(r.ok() ? *r : r.error(), c.want) << c.line;
  }
}

TEST(Origin, ParsesAsUrl) {
  for (const char* good : {"https://time.quorvia.example/api/auth/oauth2/authorize",
                           "http://127.0.0.1:8080/api/auth/oauth2/authorize", "https://[::1]:9/x"}) {
    EXPECT_TRUE(parses_as_url(good)) << good;
  }
  for (const char* bad : {"not a url/api/auth/oauth2/authorize", "/api/auth/oauth2/authorize",
                          "https://host:99999/api", "https://a b/api",
                          "https://300.1.1.1/api"}) {
    EXPECT_FALSE(parses_as_url(bad)) << bad;
  }
}

TEST(TokenResponse, Reading) {
  auto full = token_response_from_json(
      R"({"access_token":"at","refresh_token":"rt","expires_in":120,"scope":"s","token_type":"Bearer","x":{"y":[1]}})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->access_token, "at");
  EXPECT_EQ(full->refresh_token, "rt");
  EXPECT_EQ(full->expires_in, 120);
  EXPECT_EQ(full->scope, "s");

  auto nulls = token_response_from_json(R"({"access_token":"at","refresh_token":null,"expires_in":null,"scope":null})");
  ASSERT_TRUE(nulls.ok());
  EXPECT_FALSE(nulls->refresh_token || nulls->expires_in || nulls->scope);

  auto big = token_response_from_json(R"({"access_token":"at","expires_in":-9223372036854775808})");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(*big->expires_in, INT64_MIN);

  const std::vector<std::pair<std::string, std::string>> unreadable = {
      {R"({"expires_in":3600.5,"access_token":"at"})", "invalid type: floating point, expected i64 for `expires_in`"},
      {R"({"expires_in":1e3,"access_token":"at"})", "invalid type: floating point, expected i64 for `expires_in`"},
      {R"({"expires_in":9223372036854775808,"access_token":"at"})", "invalid value: integer, expected i64 for `expires_in`"},
      {R"({"expires_in":"3600","access_token":"at"})", "invalid type: string, expected i64 for `expires_in`"},
      {R"({"refresh_token":"rt"})", "missing field `access_token`"},
      {R"({"access_token":null})", "missing field `access_token`"},
      {R"({"access_token":"a","access_token":"b"})", "duplicate field `access_token`"},
      {R"({"access_token":7})", "invalid type: integer, expected a string for `access_token`"},
      {R"(["access_token"])", "invalid type: sequence, expected struct TokenResponse"},
      {"<html>oops</html>", "invalid JSON at line 1 column 1"},
      {"", "invalid JSON at line 1 column 0"},
  };
  for (const auto& [text, want] : unreadable) {
    auto r = token_response_from_json(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), want) << text;
  }
  // A secret inside a broken answer stays out of the error text.
  auto broken = token_response_from_json(R"({"access_token":"SECRET" "x"})");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().find("SECRET"), std::string::npos);
}

TEST(UserInfoReader, Reading) {
  auto empty = user_info_from_json("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(SignIn::to_json(*empty).dump(), R"({"name":null,"email":null})");
  auto full = user_info_from_json(R"({"sub":"u1","email":"e@x","name":"Ada"})");
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(SignIn::to_json(*full).dump(), R"({"name":"Ada","email":"e@x"})");
  EXPECT_EQ(user_info_from_json("[]").error(), "invalid type: sequence, expected struct UserInfo");
  EXPECT_FALSE(user_info_from_json(R"({"name":1})").ok());
}

TEST(Responses, BodyTextAndStatus) {
  EXPECT_EQ(body_text("caf\xC3\xA9", ""), "caf\xC3\xA9");
  EXPECT_EQ(body_text("caf\xE9", "text/plain; charset=ISO-8859-1"), "caf\xC3\xA9");
  EXPECT_EQ(body_text("caf\xE9", "text/plain; charset=\"unknown\""), "caf\xEF\xBF\xBD");
  EXPECT_EQ(body_text("\xEF\xBB\xBFok", "text/plain; charset=latin1"), "ok");
  EXPECT_EQ(body_text(std::string("\xFF\xFEo\0k\0", 6), "application/json"), "ok");
  EXPECT_EQ(body_text(std::string("\0o\0k", 4), "text/plain;charset=utf-16be"), "ok");
  EXPECT_EQ(status_text(400), "400 Bad Request");
  EXPECT_EQ(status_text(503), "503 Service Unavailable");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(OutcomePage, ResponsesAreExact) {
  std::string ok = outcome_response(true);
  std::string page = outcome_page(true);
  EXPECT_EQ(ok, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                    std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
  EXPECT_NE(page.find("<h1>Signed in</h1>"), std::string::npos);
  EXPECT_NE(page.find("M12 20.5l5.5 5.5L28 14"), std::string::npos);
  EXPECT_NE(page.find("light-dark(#008200, #00a800)"), std::string::npos);
  std::string bad = outcome_page(false);
  EXPECT_EQ(outcome_response(false).rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
  EXPECT_NE(bad.find("<h1>Sign-in failed</h1>"), std::string::npos);
  EXPECT_NE(bad.find("<p>Go back to Quorvia Time and try again.</p>"), std::string::npos);
  EXPECT_NE(bad.find("light-dark(#e5002a, #ff1a44)"), std::string::npos);
  EXPECT_EQ(bad.find("{{"), std::string::npos);
}

}  // namespace
}  // namespace qt::auth
