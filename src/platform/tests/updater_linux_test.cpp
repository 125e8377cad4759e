// The updater against the fake service over HTTPS, with a key pair and a
// certificate made for the run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/linux/display_backend.h"
#include "platform/linux/minisign.h"
#include "platform/linux/updater_linux.h"
#include "platform/tests/update_support.h"

namespace qt::platform {
namespace {

using nlohmann::json;
using qt::testing::HttpsFakeService;
using qt::testing::MinisignKey;
using qt::testing::TempDir;
namespace fs = std::filesystem;

const char* kEndpointPath = "/api/desktop/updates/linux/x86_64/1.0.45";

TEST(Minisign, SignaturesOfBothKindsAndWhatIsRefused) {
  MinisignKey key, other;
  const std::string pkg = "package bytes";
  EXPECT_TRUE(minisign_verify(pkg, key.signature_file(pkg), key.pubkey_file()));
  EXPECT_TRUE(minisign_verify(pkg, key.signature_file(pkg, true), key.pubkey_file()));

  struct Case {
    std::string message, signature, pubkey, error;
  };
  const std::vector<Case> cases = {
      {"package bytes!", key.signature_file(pkg), key.pubkey_file(), "The update's signature does not match the package."},
      {pkg, other.signature_file(pkg), key.pubkey_file(), "The update was signed with another key."},
      {pkg, "", key.pubkey_file(), "The update's signature could not be read."},
      {pkg, "bm90IGEgc2lnbmF0dXJl", key.pubkey_file(), "The update's signature could not be read."},
      {pkg, key.signature_file(pkg), "", "No public key is configured for updates."},
      {pkg, key.signature_file(pkg), "Z2FyYmFnZQ==", "The updater's public key could not be read."},
  };
  for (const auto& c : cases) {
    auto r = minisign_verify(c.message, c.signature, c.pubkey);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // A trusted comment changed after signing.
  std::string file = qt::testing::b64("x");
  {
    std::string sig = key.signature_file(pkg, false, "timestamp:1");
    std::string text(sig.size(), '\0');
    size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(text.data()), text.size(), sig.data(), sig.size(), nullptr, &len,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    text.resize(len);
    text.replace(text.find("timestamp:1"), 11, "timestamp:2");
    file = qt::testing::b64(text);
  }
  auto r = minisign_verify(pkg, file, key.pubkey_file());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The update's signature does not match its trusted comment.");
}

class UpdaterFlow : public ::testing::Test {
 protected:
  HttpsFakeService svc;
  MinisignKey key;
  TempDir dir{"qt-updater"};

  UpdaterConfig config(const std::string& bundle = "deb") {
    UpdaterConfig c;
    c.endpoint = svc.origin() + "/api/desktop/updates/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}";
    c.pubkey = key.pubkey_file();
    c.arch = "x86_64";
    c.current_version = "1.0.45";
    c.bundle_type = bundle;
    return c;
  }
  LinuxUpdaterOptions options() {
    LinuxUpdaterOptions o;
    o.ca_file = svc.ca_file();
    o.download_parent = dir.path().string();
    // Stands in for pkexec: records what it was asked and keeps a copy of the
    // package file, with the mode of the folder it was in.
    fs::path fake = dir.path() / "fake-pkexec";
    qt::testing::write_file(fake,
                            "#!/bin/sh\n"
                            "for last; do :; done\n"
                            "echo \"$@\" > '" + (dir.path() / "args").string() + "'\n"
                            "echo \"${GDK_BACKEND-(unset)}\" > '" + (dir.path() / "backend").string() + "'\n"
                            "stat -c %a \"$(dirname \"$last\")\" > '" + (dir.path() / "mode").string() + "'\n"
                            "cp \"$last\" '" + (dir.path() / "installed").string() + "'\n"
                            "exit ${FAKE_STATUS:-0}\n");
    fs::permissions(fake, fs::perms::owner_all);
    o.privilege_command = {fake.string()};
    return o;
  }
  json package_answer(const std::string& version, const std::string& signature) {
    return {{"version", version}, {"notes", "Faster"}, {"pub_date", "2026-12-01T00:00:00Z"},
            {"url", svc.origin() + "/downloads/pkg.deb"}, {"signature", signature}};
  }
};

TEST_F(UpdaterFlow, CheckAnswers) {
  auto updater = make_linux_updater(config(), options());
  struct Case {
    const char* name;
    json script;
    std::string error;  // empty: no error
    bool found;
  };
  const std::string sig = key.signature_file("x");
  const std::vector<Case> cases = {
      {"204", {{"status", 204}}, "", false},
      {"same version", {{"body", package_answer("1.0.45", sig)}}, "", false},
      {"older version", {{"body", package_answer("1.0.9", sig)}}, "", false},
      {"newer", {{"body", package_answer("1.0.46", sig)}}, "", true},
      {"platform entry of the kind",
       {{"body", {{"version", "1.1.0"},
                  {"platforms", {{"linux-x86_64-deb", {{"url", "https://x.example/a.deb"}, {"signature", sig}}},
                                 {"linux-x86_64", {{"url", "https://x.example/a.tar.gz"}, {"signature", sig}}}}}}}},
       "", true},
      {"missing platform",
       {{"body", {{"version", "1.1.0"}, {"platforms", {{"windows-x86_64", {{"url", "https://x/a"}, {"signature", sig}}}}}}}},
       "The update has no package for linux-x86_64.", false},
      {"missing signature", {{"body", {{"version", "1.1.0"}, {"url", "https://x/a"}}}}, "The update server's answer has no signature.", false},
      {"missing url", {{"body", {{"version", "1.1.0"}, {"signature", sig}}}}, "The update server's answer has no package address.", false},
      {"plain http package", {{"body", {{"version", "1.1.0"}, {"url", "http://x/a"}, {"signature", sig}}}}, "The update package is not served over HTTPS.", false},
      {"failure status", {{"status", 500}, {"body", "oops"}}, "The update server answered 500.", false},
      {"unreadable", {{"body", "not json"}}, "The update server's answer could not be read.", false},
  };
  for (const auto& c : cases) {
    json s = c.script;
    s["path"] = kEndpointPath;
    svc.script(s);
    auto r = updater->check();
    if (!c.error.empty()) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r) << c.name << ": " << r.error();
    EXPECT_EQ(r->has_value(), c.found) << c.name;
  }
  svc.script({{"path", kEndpointPath}, {"body", package_answer("1.0.46", sig)}});
  auto found = updater->check();
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->version, "1.0.46");
  EXPECT_EQ((*found)->current_version, "1.0.45");
  EXPECT_EQ((*found)->body, "Faster");
  EXPECT_EQ((*found)->date, "2026-12-01T00:00:00Z");
  auto log = svc.log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back()["path"], kEndpointPath);
  EXPECT_EQ(log.back()["query"], "bundle=deb");
  EXPECT_EQ(log.back()["headers"]["user-agent"], "quorvia-time-updater");
}

// The version names the downloaded file: one that could step out of its
// folder, or is no plain name, is refused at the check and again before a
// download.
TEST_F(UpdaterFlow, VersionTextsOutsideLettersDigitsDotDashPlusAreRefused) {
  const std::string pkg = "pkg";
  const std::string sig = key.signature_file(pkg);
  auto updater = make_linux_updater(config(), options());
  struct Case {
    std::string version, error;  // error empty: an update is offered
  };
  const std::string refused = kVersionTextRefused;
  const std::vector<Case> cases = {
      {"1.2.3", ""},
      {"1.2.3-beta+5", ""},
      {"v1.2.3-rc.1+build.7", ""},
      {"../x", refused},
      {"1.2/3", refused},
      {"1.2 3", refused},
      {"1.2.3\n", refused},
      {"1.2.3+/../../x", refused},  // build metadata that the version comparison ignores
      {"1.2.3-a\\b", refused},
      {"1.2.3-\u00e9", refused},
      {"", "The update server's answer has no version."},
  };
  for (const auto& c : cases) {
    svc.script({{"path", kEndpointPath}, {"body", package_answer(c.version, sig)}});
    auto r = updater->check();
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.version << ": " << r.error();
      EXPECT_TRUE(r->has_value()) << c.version;
    } else {
      ASSERT_FALSE(r) << c.version;
      EXPECT_EQ(r.error(), c.error) << c.version;
    }
  }

  svc.script({{"path", "/downloads/pkg.deb"}, {"body", pkg}});
  for (const char* version : {"1.2.3+/../../x", "../x", ""}) {
    Update u;
    u.version = version;
    u.url = svc.origin() + "/downloads/pkg.deb";
    u.signature = sig;
    auto done = updater->download_and_install(u, nullptr);
    ASSERT_FALSE(done) << version;
    EXPECT_EQ(done.error(), refused) << version;
  }
  for (const auto& request : svc.log()) EXPECT_NE(request["path"], "/downloads/pkg.deb") << "nothing was downloaded";
  EXPECT_FALSE(fs::exists(dir.path() / "args"));
}

TEST_F(UpdaterFlow, EndpointMustBeHttps) {
  auto c = config();
  c.endpoint = "http://127.0.0.1:1/api/desktop/updates/{{target}}";
  auto r = make_linux_updater(c, options())->check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The update endpoint must use HTTPS.");
}

TEST_F(UpdaterFlow, VerifiedPackageGoesToThePackageManagerWithProgress) {
  // The installer gets the person's GDK_BACKEND, not the one chosen for this process.
  setenv("GDK_BACKEND", "wayland", 1);
  ASSERT_TRUE(apply_display_backend(true));
  std::string pkg(300000, '\0');
  for (size_t i = 0; i < pkg.size(); ++i) pkg[i] = static_cast<char>(i * 7);
  auto updater = make_linux_updater(config(), options());
  for (bool sized : {true, false}) {
    json s = {{"path", "/downloads/pkg.deb"}, {"bodyBase64", qt::testing::b64(pkg)}};
    if (!sized) s["noLength"] = true;
    svc.script(s);
    Update u;
    u.version = "1.0.46";
    u.url = svc.origin() + "/downloads/pkg.deb";
    u.signature = key.signature_file(pkg);
    std::vector<DownloadEvent> events;
    auto done = updater->download_and_install(u, [&](const DownloadEvent& e) { events.push_back(e); });
    ASSERT_TRUE(done) << done.error();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().kind, DownloadEvent::Kind::Started);
    EXPECT_EQ(events.front().content_length, sized ? std::optional<uint64_t>(pkg.size()) : std::nullopt);
    EXPECT_EQ(events.back().kind, DownloadEvent::Kind::Finished);
    uint64_t total = 0;
    for (const auto& e : events) total += e.chunk_length;
    EXPECT_EQ(total, pkg.size());
    EXPECT_EQ(qt::testing::read_file(dir.path() / "installed"), pkg);
    EXPECT_EQ(qt::testing::read_file(dir.path() / "mode"), "700\n");
    EXPECT_EQ(qt::testing::read_file(dir.path() / "backend"), "wayland\n");
    std::string args = qt::testing::read_file(dir.path() / "args");
    EXPECT_EQ(args.rfind("apt-get install -y --allow-downgrades " + dir.path().string() + "/quorvia-time-update-", 0), 0u)
        << args;
    // The private folder goes once the installer is done.
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().rfind("quorvia-time-update-", 0), std::string::npos) << e.path();
  }
}

TEST_F(UpdaterFlow, BadSignaturesInstallNothing) {
  const std::string pkg = "the real package";
  MinisignKey stranger;
  struct Case {
    std::string signature, error;
  };
  const std::vector<Case> cases = {
      {key.signature_file("another package"), "The update's signature does not match the package."},
      {stranger.signature_file(pkg), "The update was signed with another key."},
      {"", "The update's signature could not be read."},
  };
  auto updater = make_linux_updater(config(), options());
  for (const auto& c : cases) {
    svc.script({{"path", "/downloads/pkg.deb"}, {"body", pkg}});
    Update u;
    u.version = "1.0.46";
    u.url = svc.origin() + "/downloads/pkg.deb";
    u.signature = c.signature;
    auto done = updater->download_and_install(u, nullptr);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    EXPECT_FALSE(fs::exists(dir.path() / "args"));
  }
}

TEST_F(UpdaterFlow, DismissedPromptAndCopiesThatCannotInstall) {
  const std::string pkg = "pkg";
  svc.script({{"path", "/downloads/pkg.deb"}, {"body", pkg}});
  Update u;
  u.version = "1.0.46";
  u.url = svc.origin() + "/downloads/pkg.deb";
  u.signature = key.signature_file(pkg);
  setenv("FAKE_STATUS", "126", 1);
  auto done = make_linux_updater(config(), options())->download_and_install(u, nullptr);
  unsetenv("FAKE_STATUS");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "The installation was not authorised.");

  auto none = make_linux_updater(config("none"), options())->download_and_install(u, nullptr);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "This copy of the program cannot install updates; download the new version instead.");
}

// A copy of a small program in a temporary folder updates itself from the
// fake service, replacing its folder, and restarts into the new version.
TEST_F(UpdaterFlow, AppInstallReplacesTheProgramsFolderAndRestartsIt) {
  fs::path app = dir.path() / "apps" / "quorvia-time";
  fs::path next = dir.path() / "next" / "quorvia-time";
  fs::create_directories(app);
  fs::create_directories(next);
  for (const auto& folder : {app, next}) fs::copy_file(QT_UPDATE_APP_HELPER, folder / "quorvia-time");
  qt::testing::write_file(app / "VERSION", "1.0.45");
  qt::testing::write_file(next / "VERSION", "1.0.46");
  qt::testing::write_file(next / "NEW", "");
  fs::path tarball = dir.path() / "next.tar.gz";
  ASSERT_EQ(std::system(("tar -czf '" + tarball.string() + "' -C '" + next.parent_path().string() + "' quorvia-time").c_str()), 0);
  std::string pkg = qt::testing::read_file(tarball);
  svc.script(json::array(
      {{{"path", kEndpointPath},
        {"body", {{"version", "1.0.46"},
                  {"platforms", {{"linux-x86_64", {{"url", svc.origin() + "/downloads/app.tar.gz"},
                                                    {"signature", key.signature_file(pkg)}}}}}}}},
       {{"path", "/downloads/app.tar.gz"}, {"bodyBase64", qt::testing::b64(pkg)}},
       {{"path", "/api/desktop/updates/linux/x86_64/1.0.46"}, {"status", 204}}}));

  fs::path log = dir.path() / "log";
  std::string endpoint = svc.origin() + "/api/desktop/updates/{{target}}/{{arch}}/{{current_version}}?bundle={{bundle_type}}";
  std::string exe = (app / "quorvia-time").string();
  std::string cmd = "'" + exe + "' '" + endpoint + "' '" + key.pubkey_file() + "' '" + svc.ca_file() + "' '" +
                    log.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The first run ends after starting the new one; wait for that one's lines.
  const std::string want = "1.0.45\ninstalled\n1.0.46\ncurrent\n";
  for (int i = 0; i < 600 && qt::testing::read_file(log) != want; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(qt::testing::read_file(log), want);
  EXPECT_EQ(qt::testing::read_file(app / "VERSION"), "1.0.46");
  EXPECT_TRUE(fs::exists(app / "NEW"));
  // Nothing is left beside the folder but the folder itself.
  std::vector<std::string> beside;
  for (const auto& e : fs::directory_iterator(app.parent_path())) beside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, std::vector<std::string>{"quorvia-time"});
}

}  // namespace
}  // namespace qt::platform
