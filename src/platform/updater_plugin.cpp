#include "platform/updater_plugin.h"

#include <thread>

namespace qt::platform {

UpdaterPlugin::UpdaterPlugin(std::shared_ptr<Updater> updater, Events& events) : state_(std::make_shared<State>()) {
  state_->updater = std::move(updater);
  state_->events = &events;
}

bool UpdaterPlugin::handle(const InvokeRequest& request, Responder responder) {
  auto state = state_;
  if (request.name == "plugin:updater|check") {
    std::thread([state, responder] {
      auto found = state->updater->check();
      if (!found) return responder.reject(found.error());
      if (!*found) return responder.answer("null");
      const Update& u = **found;
      int64_t rid;
      {
        std::lock_guard lock(state->mu);
        rid = state->next_rid++;
        state->found[rid] = u;
      }
      responder.answer_json({{"rid", rid},
                             {"version", u.version},
                             {"currentVersion", u.current_version},
                             {"date", u.date.empty() ? nlohmann::json() : nlohmann::json(u.date)},
                             {"body", u.body.empty() ? nlohmann::json() : nlohmann::json(u.body)},
                             {"rawJson", u.raw_json}});
    }).detach();
    return true;
  }
  if (request.name == "plugin:updater|download_and_install") {
    int64_t rid = 0;
    if (!request.raw && request.args.is_object() && request.args.contains("rid") &&
        request.args["rid"].is_number_integer())
      rid = request.args["rid"].get<int64_t>();
    Update update;
    {
      std::lock_guard lock(state->mu);
      auto it = state->found.find(rid);
      if (it == state->found.end()) return responder.reject("No update with that id was found."), true;
      update = it->second;
    }
    if (state->installing.exchange(true)) return responder.reject("An update is already being installed."), true;
    std::string window = request.window;
    std::thread([state, responder, update, window, rid] {
      auto done = state->updater->download_and_install(update, [&](const DownloadEvent& e) {
        auto payload = download_event_json(e);
        payload["rid"] = rid;
        state->events->emit_to(window, "updater:progress", payload);
      });
      state->installing = false;
      if (done) responder.answer("null");
      else responder.reject(done.error());
    }).detach();
    return true;
  }
  return false;
}

}  // namespace qt::platform
