#include <gtest/gtest.h>

#include "platform/fake/fake_activity.h"
#include "watch/commands.h"
#include "watch/current_block.h"

namespace qt::watch {
namespace {

struct Handle {
  qt::core::AppHandle app{std::make_shared<qt::core::ManagedState>()};
  std::shared_ptr<platform::FakeForegroundProbe> probe = std::make_shared<platform::FakeForegroundProbe>();
  std::shared_ptr<platform::FakeInputCounter> input = std::make_shared<platform::FakeInputCounter>();
  std::shared_ptr<platform::FakeIdleSource> idle = std::make_shared<platform::FakeIdleSource>();
  Handle() {
    app.state->emplace<platform::ActivityServices>(platform::ActivityServices{probe, input, idle});
  }
};

TEST(ActivityCommands, CurrentIsNullUntilABlockIsPublishedThenInNameOrder) {
  Handle h;
  EXPECT_TRUE(activity_current(h.app).is_null()) << "no slot";
  h.app.state->emplace<CurrentBlockSlot>();
  auto slot = h.app.try_get<CurrentBlockSlot>();
  EXPECT_TRUE(activity_current(h.app).is_null()) << "empty slot";
  publish_current_block(*slot, CurrentBlock{"code", "Code", "t", "u", 42});
  EXPECT_EQ(activity_current(h.app).dump(),
            R"({"app":"Code","appKey":"code","startedAt":42,"title":"t","url":"u"})");
  publish_current_block(*slot, std::nullopt);
  EXPECT_TRUE(activity_current(h.app).is_null());
}

TEST(ActivityCommands, EventPayloadKeepsItsOwnKeyOrder) {
  EXPECT_EQ(current_block_to_json(CurrentBlock{"code", "Code", "t", "u", 42}).dump(),
            R"({"appKey":"code","app":"Code","title":"t","url":"u","startedAt":42})");
}

TEST(ActivityCommands, IdleSecondsRoundsDownAndIsNullWhenUnknown) {
  Handle h;
  for (auto [ms, secs] : {std::pair{0ull, 0}, {999ull, 0}, {1000ull, 1}, {4'294'967'295ull, 4'294'967}}) {
    h.idle->ms = ms;
    EXPECT_EQ(idle_seconds(h.app), secs) << ms;
  }
  h.idle->ms = std::nullopt;
  EXPECT_TRUE(idle_seconds(h.app).is_null());
  EXPECT_TRUE(idle_seconds(qt::core::AppHandle{std::make_shared<qt::core::ManagedState>()}).is_null());
}

TEST(ActivityCommands, SupportFollowsTheDesktopAndPermissionIsNull) {
  Handle h;
  EXPECT_EQ(activity_support_to_json(activity_support(h.app)).dump(),
            R"({"foreground":true,"titles":true,"input":true})");
  h.probe->is_available = false;
  h.input->is_available = false;
  EXPECT_EQ(activity_support_to_json(activity_support(h.app)).dump(),
            R"({"foreground":false,"titles":false,"input":false})");
  EXPECT_EQ(activity_support_to_json(activity_support(qt::core::AppHandle{})).dump(),
            R"({"foreground":false,"titles":false,"input":false})");
  EXPECT_EQ(activity_permission_to_json(activity_permission(h.app)).dump(), R"({"titles":null})");
  EXPECT_EQ(activity_permission_to_json(ActivityPermission{false}).dump(), R"({"titles":false})");
}

TEST(ActivityCommands, OpenAppsPassesTheProbeListOrEmpty) {
  Handle h;
  h.probe->apps = {"firefox", "code"};
  EXPECT_EQ(activity_open_apps(h.app), (nlohmann::json{"firefox", "code"}));
  EXPECT_EQ(activity_open_apps(qt::core::AppHandle{}), nlohmann::json::array());
}

}  // namespace
}  // namespace qt::watch
