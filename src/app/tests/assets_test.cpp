#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/assets.h"

namespace qt::app {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> compress(const std::string& s) {
  size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
  std::vector<unsigned char> out(n);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n, out.data());
  out.resize(n);
  return out;
}

// A set like the built web interface: the page, its script and style sheet.
struct Fixture : ::testing::Test {
  std::string page = "<!doctype html><script>theme()</script><div id=\"root\"></div>";
  std::string script = "console.log(1)";
  std::string style = "body{}";
  std::vector<unsigned char> cpage = compress(page), cscript = compress(script),
                             cstyle = compress(style);
  std::vector<EmbeddedFile> files = {
      {"/index.html", cpage.data(), cpage.size(), page.size()},
      {"/assets/index-abc.js", cscript.data(), cscript.size(), script.size()},
      {"/assets/index-abc.css", cstyle.data(), cstyle.size(), style.size()},
  };
  std::vector<std::string_view> globals = {"'sha256-G'"};
  std::vector<PageHash> pages = {{"/index.html", "'sha256-P'"}};
  AssetSet set{files, globals, pages};
  std::string csp = "default-src 'self'; style-src 'self' 'unsafe-inline'";
};

TEST_F(Fixture, LookupFallsBackToThePage) {
  struct Case {
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"/", page},
      {"", page},
      {"/index.html?window=update", page},
      {"/index", page},
      {"/assets/index-abc.js", script},
      {"/assets/index-abc.css", style},
      {"/assets/index%2Dabc.js", script},
      {"/assets/", page},
      {"/nothing/here.png", page},
      // climbing or smuggled separators never reach anything but the page
      {"/assets/../assets/index-abc.js", page},
      {"/..%2Fetc%2Fpasswd", page},
      {"/assets%2Findex-abc.js", page},
      {"/assets%5cindex-abc.js", page},
      {"/../../../../etc/passwd", page},
  };
  for (const auto& c : cases) {
    auto res = serve_asset(set, c.path, csp);
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->body, c.body) << c.path;
  }
}

TEST_F(Fixture, ContentTypesAndThePolicyHeader) {
  auto html = serve_asset(set, "/index.html", csp);
  ASSERT_TRUE(html);
  EXPECT_EQ(html->mime, "text/html");
  ASSERT_EQ(html->headers.size(), 1u);
  EXPECT_EQ(html->headers[0].first, "Content-Security-Policy");
  EXPECT_EQ(html->headers[0].second,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; "
            "script-src 'self' 'sha256-G' 'sha256-P'");

  auto js = serve_asset(set, "/assets/index-abc.js", csp);
  EXPECT_EQ(js->mime, "text/javascript");
  EXPECT_TRUE(js->headers.empty());
  auto css = serve_asset(set, "/assets/index-abc.css", csp);
  EXPECT_EQ(css->mime, "text/css");
  EXPECT_TRUE(css->headers.empty());

  EXPECT_TRUE(serve_asset(set, "/", "")->headers.empty());
}

TEST(CspWithHashes, ExtendsAnExistingScriptSource) {
  EXPECT_EQ(csp_with_hashes("script-src 'unsafe-eval'; img-src data:", {"'sha256-A'"}),
            "script-src 'unsafe-eval' 'self' 'sha256-A'; img-src data:");
  EXPECT_EQ(csp_with_hashes("script-src 'self'", {"'sha256-A'", "'sha256-B'"}),
            "script-src 'self' 'sha256-A' 'sha256-B'");
  EXPECT_EQ(csp_with_hashes("default-src 'self'", {}), "default-src 'self'");
}

TEST(Assets, MissingPageIsAnError) {
  AssetSet empty{};
  EXPECT_FALSE(serve_asset(empty, "/index.html", ""));
}

TEST(Assets, BuiltSetHoldsThePageAndItsScriptHashes) {
  const auto& set = embedded_assets();
  auto res = serve_asset(set, "/", "default-src 'self'");
#ifdef QT_EXPECT_WEB_BUILT
  ASSERT_FALSE(set.files.empty()) << "the built web interface was not embedded";
#else
  if (set.files.empty()) GTEST_SKIP() << "built without the web interface";
#endif
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("<html"), std::string::npos);
  EXPECT_FALSE(set.global_hashes.empty());
}

TEST(AssetScope, OnlyRegularFilesInsideTheShotsFolder) {
  fs::path root = fs::temp_directory_path() / ("qt-scope-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "data/shots/2025/03");
  std::ofstream(root / "data/shots/2025/03/a.jpg") << "jpg";
  std::ofstream(root / "data/secret.txt") << "no";
  fs::create_symlink(root / "data/secret.txt", root / "data/shots/link.jpg");
  fs::create_directory_symlink(root / "data", root / "data/shots/up");
  fs::path shots = root / "data/shots";

  auto ok = resolve_scoped_asset(shots, (shots / "2025/03/a.jpg").string());
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, fs::canonical(shots / "2025/03/a.jpg"));
  auto encoded = resolve_scoped_asset(shots, "%2F" + (shots / "2025/03/a.jpg").string().substr(1));
  EXPECT_TRUE(encoded);

  const std::string refused[] = {
      (shots / "../secret.txt").string(),
      (shots / "2025/../../secret.txt").string(),
      (shots / "link.jpg").string(),
      (shots / "up/secret.txt").string(),
      (shots / "2025").string(),
      shots.string(),
      (shots / "missing.jpg").string(),
      "relative/a.jpg",
      "/etc/passwd",
  };
  for (const auto& p : refused) EXPECT_FALSE(resolve_scoped_asset(shots, p)) << p;
  fs::remove_all(root);
}

}  // namespace
}  // namespace qt::app
