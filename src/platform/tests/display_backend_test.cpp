#include "platform/linux/display_backend.h"

#include <gtest/gtest.h>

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
