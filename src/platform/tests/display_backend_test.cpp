#include "platform/linux/display_backend.h"
#include "platform/linux/opener_linux.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace qt::platform;

namespace {

std::vector<std::string> values_of(char** envp, const std::string& name) {
  std::vector<std::string> out;
  for (char** e = envp; e && *e; ++e) {
    std::string v = *e;
    if (v.rfind(name + "=", 0) == 0) out.push_back(v.substr(name.size() + 1));
  }
  return out;
}

std::optional<std::string> launch_value(GAppLaunchContext* context) {
  char** env = g_app_launch_context_get_environment(context);
  const char* v = g_environ_getenv(env, "GDK_BACKEND");
  std::optional<std::string> out = v ? std::optional<std::string>(v) : std::nullopt;
  g_strfreev(env);
  return out;
}

}  // namespace

TEST(DisplayBackend, WithoutAnXDisplayGdkChoosesAndNothingChanges) {
  setenv("GDK_BACKEND", "wayland", 1);
  for (const char* display : {static_cast<const char*>(nullptr), "", ":65001"}) {
    if (display) setenv("DISPLAY", display, 1);
    else unsetenv("DISPLAY");
    EXPECT_FALSE(x_display_reachable()) << (display ? display : "(unset)");
    EXPECT_FALSE(choose_display_backend());
    EXPECT_STREQ(std::getenv("GDK_BACKEND"), "wayland");
  }
}

TEST(DisplayBackend, X11ForThisProcessAndItsWebProcessesThePersonsValueForChildren) {
  struct Case {
    std::optional<std::string> person;
  };
  // Each case also stands after the one before: a value of our own is never
  // taken for the person's.
  for (const Case& c : {Case{"wayland,x11"}, Case{std::nullopt}, Case{"wayland"}}) {
    SCOPED_TRACE(c.person.value_or("(unset)"));
    if (c.person) setenv("GDK_BACKEND", c.person->c_str(), 1);
    else unsetenv("GDK_BACKEND");
    setenv("QT_TEST_OTHER", "kept", 1);
    for (int call = 0; call < 2; ++call) ASSERT_TRUE(apply_display_backend(true));
    EXPECT_STREQ(std::getenv("GDK_BACKEND"), "x11");

    ChildEnvironment child;
    auto values = values_of(child.envp(), "GDK_BACKEND");
    if (c.person) EXPECT_EQ(values, std::vector<std::string>{*c.person});
    else EXPECT_TRUE(values.empty());
    EXPECT_EQ(values_of(child.envp(), "QT_TEST_OTHER"), std::vector<std::string>{"kept"});

    GAppLaunchContext* context = g_app_launch_context_new();
    restore_child_backend(context);
    EXPECT_EQ(launch_value(context), c.person);
    g_object_unref(context);
  }
}

namespace {

std::string wait_for_text(const std::string& path) {
  for (int i = 0; i < 1000; ++i) {
    gchar* text = nullptr;
    if (g_file_get_contents(path.c_str(), &text, nullptr, nullptr) && text && std::strchr(text, '\n')) {
      std::string out = text;
      g_free(text);
      return out;
    }
    g_free(text);
    g_usleep(10000);
  }
  return "(nothing written)";
}

}  // namespace

// What the opener starts (the default browser for a link, a helper program)
// gets the person's GDK_BACKEND back.
TEST(DisplayBackend, ProgramsTheOpenerStartsGetThePersonsValue) {
  gchar* dir = g_dir_make_tmp("qt-backend-XXXXXX", nullptr);
  ASSERT_NE(dir, nullptr);
  std::string root = dir;
  g_free(dir);
  // The default handler of a scheme of this test's own: a script that writes
  // the value it was started with.
  std::string apps = root + "/data/applications", config = root + "/config";
  ASSERT_EQ(g_mkdir_with_parents(apps.c_str(), 0700), 0);
  ASSERT_EQ(g_mkdir_with_parents(config.c_str(), 0700), 0);
  std::string script = root + "/record.sh";
  ASSERT_TRUE(g_file_set_contents(script.c_str(), "#!/bin/sh\necho \"${GDK_BACKEND-(unset)}\" > \"$1\"\n", -1, nullptr));
  ASSERT_EQ(g_chmod(script.c_str(), 0700), 0);
  std::string entry = "[Desktop Entry]\nType=Application\nName=Record\nExec=" + script + " " + root +
                      "/opened\nMimeType=x-scheme-handler/qt-record;\n";
  ASSERT_TRUE(g_file_set_contents((apps + "/qt-record.desktop").c_str(), entry.c_str(), -1, nullptr));
  ASSERT_TRUE(g_file_set_contents((config + "/mimeapps.list").c_str(),
                                  "[Default Applications]\nx-scheme-handler/qt-record=qt-record.desktop\n", -1, nullptr));
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root + "/none").c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (root + "/none").c_str(), 1);

  setenv("GDK_BACKEND", "wayland", 1);
  ASSERT_TRUE(apply_display_backend(true));
  LinuxOpener opener;
  ASSERT_TRUE(opener.spawn({script, root + "/spawned"}));
  EXPECT_EQ(wait_for_text(root + "/spawned"), "wayland\n");
  auto opened = opener.open("qt-record://entry");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(wait_for_text(root + "/opened"), "wayland\n");
  for (const char* f : {"/spawned", "/opened", "/record.sh", "/data/applications/qt-record.desktop",
                        "/config/mimeapps.list"})
    (void)g_remove((root + f).c_str());
  for (const char* d : {"/data/applications", "/data", "/config", ""}) (void)g_rmdir((root + d).c_str());
}
