// The host loop in process: frames in, framed answers out, a fake store.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "bridge/frames.h"
#include "bridge/session.h"

namespace qt::bridge {
namespace {

std::string len_prefix(std::uint32_t n) {
  std::string out(4, '\0');
  std::memcpy(out.data(), &n, 4);
  return out;
}

struct FakeStore : HostStore {
  std::map<std::string, std::string>* values;
  bool fail = false;
  bool put(const std::string& key, const std::string& value) override {
    if (fail) return false;
    (*values)[key] = value;
    return true;
  }
};

struct Run {
  int code = -1;
  std::string out;
  std::size_t consumed = 0;  // bytes the loop read
};

struct Host {
  std::map<std::string, std::string> values;
  int opens = 0;
  int open_failures = 0;  // the first N opens fail
  bool writes_fail = false;
  std::int64_t now = 1766300000;

  Run run(const std::string& input) {
    Run r;
    std::size_t pos = 0;
    ReadFn read = [&](char* buf, std::size_t size) -> long {
      // Short reads, to exercise the exact-read loops.
      const std::size_t n = std::min<std::size_t>({size, input.size() - pos, 3});
      std::memcpy(buf, input.data() + pos, n);
      pos += n;
      return static_cast<long>(n);
    };
    HostSession session(
        [this]() -> std::unique_ptr<HostStore> {
          if (++opens <= open_failures) return nullptr;
          auto s = std::make_unique<FakeStore>();
          s->values = &values;
          s->fail = writes_fail;
          return s;
        },
        [this] { return now; });
    r.code = run_host_loop(read, [&](std::string_view reply) { r.out += frame(reply); }, session);
    r.consumed = pos;
    return r;
  }
};

TEST(BridgeHostLoop, EndOfInputAndLengthBounds) {
  Host h;
  EXPECT_EQ(h.run("").code, 0);
  EXPECT_EQ(h.run("\x01\x00").code, 0);  // prefix cut short
  EXPECT_EQ(h.run(len_prefix(10) + "{\"ty").code, 0);  // body cut short

  for (std::uint32_t bad : {0u, 65537u, 0xFFFFFFFFu}) {
    const std::string input = len_prefix(bad) + frame(R"({"type":"ping"})");
    auto r = h.run(input);
    EXPECT_EQ(r.code, 1) << bad;
    EXPECT_EQ(r.out, "") << bad;
    EXPECT_EQ(r.consumed, 4u) << "nothing read past a bad length: " << bad;
  }
  EXPECT_EQ(h.opens, 0);
}

TEST(BridgeHostLoop, LargestFrameIsHandled) {
  Host h;
  std::string body = R"({"type":"ping","pad":")";
  body += std::string(65536 - body.size() - 2, 'x') + "\"}";
  ASSERT_EQ(body.size(), 65536u);
  auto r = h.run(frame(body));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, frame(R"({"app":"quorvia-time","ok":true})"));
}

TEST(BridgeHostLoop, UnusableMessagesGetNoAnswerAndTheLoopGoesOn) {
  Host h;
  const char* ignored[] = {
      "not json", "{\"type\":", "42", "[1,2]", "\"ping\"", "null",
      R"({"type":1})", R"({"type":null})", R"({"type":["ping"]})", R"({"kind":"ping"})",
      R"({"type":"Ping"})", R"({"type":"pong"})", R"({"type":"ping"} trailing)", "\xff\xfe",
  };
  std::string input;
  for (const char* body : ignored) input += frame(body);
  input += frame(R"({"type":"ping"})");
  auto r = h.run(input);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, frame(R"({"app":"quorvia-time","ok":true})"));
  EXPECT_EQ(h.opens, 0) << "nothing here needs the store";
}

TEST(BridgeHostLoop, TabIsStoredWithMembersInKeyOrder) {
  Host h;
  auto r = h.run(frame(R"({"url":"https://a.example/p?q=1","type":"tab","title":"Page \"one\"","browser":"edge"})"));
  EXPECT_EQ(r.out, frame(R"({"ok":true})"));
  EXPECT_EQ(h.values["browser_tab"],
            R"({"app_key":"microsoft-edge","at":1766300000,"title":"Page \"one\"","url":"https://a.example/p?q=1"})");
}

TEST(BridgeHostLoop, TabMembersOfTheWrongTypeCountAsEmpty) {
  struct Case {
    const char* message;
    const char* stored;
  };
  const Case cases[] = {
      {R"({"type":"tab","browser":"safari-tech","url":"u","title":"t"})",
       R"({"app_key":"","at":1766300000,"title":"t","url":"u"})"},
      {R"({"type":"tab","url":"u"})", R"({"app_key":"","at":1766300000,"title":"","url":"u"})"},
      {R"({"type":"tab","browser":"Chrome","url":7,"title":{"a":1}})",
       R"({"app_key":"","at":1766300000,"title":"","url":""})"},
      {R"({"type":"tab","browser":["firefox"],"url":null})", R"({"app_key":"","at":1766300000,"title":"","url":""})"},
      // The parser keeps the last of duplicate members.
      {R"({"type":"tab","browser":"firefox","url":"a","url":"b"})",
       R"({"app_key":"firefox","at":1766300000,"title":"","url":"b"})"},
      {R"({"type":"tab","browser":"chrome","url":"\u00e9"})",
       "{\"app_key\":\"google-chrome\",\"at\":1766300000,\"title\":\"\",\"url\":\"\xc3\xa9\"}"},
  };
  for (const auto& c : cases) {
    Host h;
    EXPECT_EQ(h.run(frame(c.message)).out, frame(R"({"ok":true})")) << c.message;
    EXPECT_EQ(h.values["browser_tab"], c.stored) << c.message;
  }
}

TEST(BridgeHostLoop, TabsKeepTheirElementsInKeyOrder) {
  struct Case {
    const char* message;
    const char* stored;
  };
  const Case cases[] = {
      {R"({"type":"tabs","browser":"firefox","tabs":[{"title":"T","origin":"https://o.example"}, 3, null, [ "x" ]]})",
       R"({"app_key":"firefox","at":1766300000,"tabs":[{"origin":"https://o.example","title":"T"},3,null,["x"]]})"},
      {R"({"type":"tabs","browser":"brave","tabs":{"a":1}})", R"({"app_key":"brave-browser","at":1766300000,"tabs":[]})"},
      {R"({"type":"tabs"})", R"({"app_key":"","at":1766300000,"tabs":[]})"},
  };
  for (const auto& c : cases) {
    Host h;
    EXPECT_EQ(h.run(frame(c.message)).out, frame(R"({"ok":true})")) << c.message;
    EXPECT_EQ(h.values["browser_tabs"], c.stored) << c.message;
    EXPECT_EQ(h.values.count("browser_tab"), 0u);
  }
}

TEST(BridgeHostLoop, ClockBefore1970StoresZero) {
  Host h;
  h.now = -5;
  h.run(frame(R"({"type":"tab"})"));
  EXPECT_EQ(h.values["browser_tab"], R"({"app_key":"","at":0,"title":"","url":""})");
}

TEST(BridgeHostLoop, StoreOpensOnceAndIsRetriedAfterAFailedOpen) {
  Host h;
  h.open_failures = 1;
  const std::string tab = frame(R"({"type":"tab","url":"u"})");
  auto r = h.run(frame(R"({"type":"ping"})") + tab + tab + frame(R"({"type":"tabs"})"));
  EXPECT_EQ(r.out, frame(R"({"app":"quorvia-time","ok":true})") + frame(R"({"ok":false})") +
                       frame(R"({"ok":true})") + frame(R"({"ok":true})"));
  EXPECT_EQ(h.opens, 2);
}

TEST(BridgeHostLoop, FailedWriteAnswersFalse) {
  Host h;
  h.writes_fail = true;
  auto r = h.run(frame(R"({"type":"tab"})") + frame(R"({"type":"tabs"})"));
  EXPECT_EQ(r.out, frame(R"({"ok":false})") + frame(R"({"ok":false})"));
  EXPECT_EQ(h.opens, 1);
}

TEST(BridgeHostLoop, DeepNestingIsDroppedNotACrash) {
  Host h;
  auto nested = [](int levels) {
    return R"({"type":"tabs","tabs":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  auto r = h.run(frame(nested(32000)) + frame(nested(512)) + frame(R"({"type":"ping","s":"[[[[{{"})"));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, frame(R"({"ok":true})") + frame(R"({"app":"quorvia-time","ok":true})"));
  EXPECT_EQ(h.values["browser_tabs"].size(), std::string(R"({"app_key":"","at":1766300000,"tabs":})").size() + 1022);
}

}  // namespace
}  // namespace qt::bridge
