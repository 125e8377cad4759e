#include "platform/linux/secret_credential.h"

// The object-path calls are marked unstable, though long settled; they
// answer with the keyring's own view of what is locked.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qt::platform {

using Clock = std::chrono::steady_clock;

// The store's one unlock prompt. Dismissing a keyring's unlock prompt can end
// the keyring daemon itself (GNOME Keyring 42 aborts) or leave libsecret
// waiting for good, and the person may be typing the password: a prompt stays
// up until it is answered, and an operation that finds the keyring locked
// meanwhile waits on that prompt rather than raise another. A keyring started
// again (another daemon on the bus) gets a prompt of its own.
struct SecretCredentialStore::UnlockPrompt {
  struct Up {
    std::string daemon;  // the keyring's unique bus name
    bool answered = false;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::shared_ptr<Up> up;
};

namespace {

constexpr const char* kSchemaName = "ai.norvix.quorvia.time.Credential";
constexpr const char* kLateText = "The Secret Service did not answer in time.";
// How often a call waiting on the unlock prompt looks whether the keyring was
// unlocked some other way.
constexpr auto kUnlockCheck = std::chrono::milliseconds(500);

const SecretSchema* schema() {
  // Matched by attributes alone, so items written by other tools under the
  // same service and account are found too.
  static const SecretSchema s = {
      kSchemaName,
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The text of a failed call; takes ownership of `e`. An object the keyring
// refuses because it is locked is said as locked.
std::string failure(GError* e) {
  std::string text = e && e->message ? e->message : "Unknown Secret Service error.";
  gchar* remote = e ? g_dbus_error_get_remote_error(e) : nullptr;
  bool locked = remote && std::strcmp(remote, "org.freedesktop.Secret.Error.IsLocked") == 0;
  g_free(remote);
  if (e) g_error_free(e);
  return locked ? kLockedCredentialText : text;
}

// A reference on a GObject, let go with its holder.
template <class T>
class Ref {
 public:
  explicit Ref(T* owned = nullptr) : p_(owned) {}
  Ref(const Ref& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }

 private:
  T* p_;
};

// What the caller and the thread of one operation share.
class Call {
 public:
  explicit Call(Clock::time_point deadline) : deadline_(deadline), cancellable_(g_cancellable_new()) {}
  ~Call() { g_object_unref(cancellable_); }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  Clock::time_point deadline() const { return deadline_; }
  GCancellable* cancellable() const { return cancellable_; }
  // What the caller answers when the time runs out from now on.
  void when_late(const char* text) { late_.store(text); }
  const char* late_text() const { return late_.load(); }

 private:
  Clock::time_point deadline_;
  GCancellable* cancellable_;
  std::atomic<const char*> late_{kLateText};
};

// Runs `work` on a thread of its own and waits for its answer until `limit`
// is up. libsecret's calls do not always come back when cancelled (a prompt
// whose end it never hears of is waited for for good), so only that thread
// waits for them, never the caller. `work` owns everything it touches, as it
// may outlive the wait; when the time is up its cancellable is cancelled and
// the caller answers the call's late text.
template <class T>
Result<T> bounded(std::chrono::milliseconds limit, std::function<Result<T>(Call&)> work) {
  struct Shared {
    explicit Shared(Clock::time_point deadline) : call(deadline) {}
    Call call;
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Result<T>> answer;
  };
  auto shared = std::make_shared<Shared>(Clock::now() + limit);
  try {
    std::thread([shared, work = std::move(work)] {
      auto answer = work(shared->call);
      {
        std::lock_guard lock(shared->mu);
        shared->answer.emplace(std::move(answer));
      }
      shared->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return err(std::string("Could not call the Secret Service: ") + e.what());
  }
  std::unique_lock lock(shared->mu);
  if (shared->cv.wait_until(lock, shared->call.deadline(), [&] { return shared->answer.has_value(); })) {
    return std::move(*shared->answer);
  }
  lock.unlock();
  g_cancellable_cancel(shared->call.cancellable());
  return err(shared->call.late_text());
}

// One entry's part of the Secret Service, copied into each operation.
struct Target {
  Ref<SecretService> service;
  std::string svc, account;
  std::shared_ptr<SecretCredentialStore::UnlockPrompt> prompt;

  // Borrows the strings: lives no longer than this target.
  GHashTable* attributes() const {
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(svc.c_str()));
    g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return attrs;
  }
};

// Asks the keyring to unlock `paths`, unless it has a prompt up already, and
// waits until the prompt is answered, `locked` says false (an unlock some other
// way: the prompt stays up regardless), or the call's deadline.
void await_unlock(Call& call, const Target& t, std::vector<std::string> paths,
                  const std::function<bool()>& locked) {
  auto prompt = t.prompt;
  gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(t.service.get()));
  std::string daemon = owner ? owner : "";
  g_free(owner);
  std::unique_lock lock(prompt->mu);
  if (!prompt->up || prompt->up->answered || prompt->up->daemon != daemon) {
    auto up = std::make_shared<SecretCredentialStore::UnlockPrompt::Up>();
    up->daemon = daemon;
    try {
      std::thread([prompt, up, service = t.service, paths = std::move(paths)] {
        std::vector<const gchar*> list;
        for (const auto& p : paths) list.push_back(p.c_str());
        list.push_back(nullptr);
        gchar** unlocked = nullptr;
        GError* e = nullptr;
        // Not cancellable: a cancelled unlock dismisses its prompt.
        secret_service_unlock_dbus_paths_sync(service.get(), list.data(), nullptr, &unlocked, &e);
        g_strfreev(unlocked);
        if (e) g_error_free(e);
        {
          std::lock_guard done(prompt->mu);
          up->answered = true;
        }
        prompt->cv.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      return;
    }
    prompt->up = up;
  }
  auto mine = prompt->up;
  while (!mine->answered && Clock::now() < call.deadline()) {
    prompt->cv.wait_until(lock, std::min(call.deadline(), Clock::now() + kUnlockCheck),
                          [&] { return mine->answered; });
    if (mine->answered) break;
    lock.unlock();
    bool still = locked();
    lock.lock();
    if (!still) break;
  }
}

struct Found {
  std::vector<std::string> unlocked, locked;
};

// The items under the service and account, whichever tool wrote them, as the
// keyring sees them now (libsecret's own objects may hold an old locked state).
Result<Found> find(Call& call, const Target& t) {
  GHashTable* attrs = t.attributes();
  gchar** unlocked = nullptr;
  gchar** locked = nullptr;
  GError* e = nullptr;
  bool ok = secret_service_search_for_dbus_paths_sync(t.service.get(), schema(), attrs, call.cancellable(),
                                                      &unlocked, &locked, &e);
  g_hash_table_unref(attrs);
  if (!ok) return err(failure(e));
  Found found;
  for (gchar** p = unlocked; p && *p; ++p) found.unlocked.emplace_back(*p);
  for (gchar** p = locked; p && *p; ++p) found.locked.emplace_back(*p);
  g_strfreev(unlocked);
  g_strfreev(locked);
  return found;
}

Result<Ref<SecretItem>> item_at(Call& call, const Target& t, const std::string& path) {
  GError* e = nullptr;
  SecretItem* item = secret_item_new_for_dbus_path_sync(t.service.get(), path.c_str(), SECRET_ITEM_NONE,
                                                        call.cancellable(), &e);
  if (!item) return err(failure(e));
  return Ref<SecretItem>(item);
}

// Every item under the service and account, open: locked ones are unlocked
// first, and they fail with kLockedCredentialText when still locked by the
// call's deadline.
Result<std::vector<Ref<SecretItem>>> open_items(Call& call, const Target& t) {
  auto found = find(call, t);
  if (!found) return err(found.error());
  if (!found->locked.empty()) {
    call.when_late(kLockedCredentialText);
    await_unlock(call, t, found->locked, [&] {
      auto now = find(call, t);
      return !now || !now->locked.empty();
    });
    found = find(call, t);
    if (!found) return err(found.error());
    if (!found->locked.empty()) return err(kLockedCredentialText);
    call.when_late(kLateText);
  }
  std::vector<Ref<SecretItem>> items;
  for (const auto& path : found->unlocked) {
    auto item = item_at(call, t, path);
    if (!item) return err(item.error());
    items.push_back(std::move(*item));
  }
  return items;
}

// Whether the program wrote the item (other tools write no schema name, or another).
bool is_own(SecretItem* item) {
  GHashTable* attrs = secret_item_get_attributes(item);
  auto name = attrs ? static_cast<const char*>(g_hash_table_lookup(attrs, "xdg:schema")) : nullptr;
  bool own = name && std::strcmp(name, kSchemaName) == 0;
  if (attrs) g_hash_table_unref(attrs);
  return own;
}

Result<std::string> secret_of(Call& call, SecretItem* item) {
  GError* e = nullptr;
  if (!secret_item_load_secret_sync(item, call.cancellable(), &e)) return err(failure(e));
  SecretValue* value = secret_item_get_secret(item);
  if (!value) return err(kNoCredentialText);
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::string secret(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  return secret;
}

Result<std::string> read_secret(Call& call, const Target& t) {
  auto items = open_items(call, t);
  if (!items) return err(items.error());
  if (items->empty()) return err(kNoCredentialText);
  // Of several, the newest holds the token the service honours; of equally
  // new ones, the one the program wrote.
  SecretItem* newest = nullptr;
  for (const auto& item : *items) {
    if (!newest || secret_item_get_modified(item.get()) > secret_item_get_modified(newest) ||
        (secret_item_get_modified(item.get()) == secret_item_get_modified(newest) && !is_own(newest) &&
         is_own(item.get()))) {
      newest = item.get();
    }
  }
  return secret_of(call, newest);
}

Result<bool> collection_locked(Call& call, const Target& t, const std::string& path) {
  GError* e = nullptr;
  SecretCollection* c = secret_collection_new_for_dbus_path_sync(t.service.get(), path.c_str(),
                                                                 SECRET_COLLECTION_NONE, call.cancellable(), &e);
  if (!c) return err(failure(e));
  bool locked = secret_collection_get_locked(c);
  g_object_unref(c);
  return locked;
}

// Unlocks the default collection: storing into a locked one raises a prompt
// inside the store call, which a cancelled call would dismiss.
Status open_default_collection(Call& call, const Target& t) {
  GError* e = nullptr;
  gchar* alias = secret_service_read_alias_dbus_path_sync(t.service.get(), "default", call.cancellable(), &e);
  if (e) return err(failure(e));
  if (!alias) return {};  // none yet: the keyring makes one as it stores
  std::string path = alias;
  g_free(alias);
  auto locked = collection_locked(call, t, path);
  if (!locked) return err(locked.error());
  if (!*locked) return {};
  call.when_late(kLockedCredentialText);
  await_unlock(call, t, {path}, [&] {
    auto now = collection_locked(call, t, path);
    return !now || *now;
  });
  locked = collection_locked(call, t, path);
  if (!locked) return err(locked.error());
  if (*locked) return err(kLockedCredentialText);
  call.when_late(kLateText);
  return {};
}

// After a write: removes what other tools or earlier versions left under the
// service and account, once the item just written is known (the program's own,
// holding `secret`). Locked items stay; failures change nothing the write did.
void remove_others(Call& call, const Target& t, const std::string& secret) {
  auto found = find(call, t);
  if (!found) return;
  std::vector<Ref<SecretItem>> items;
  for (const auto& path : found->unlocked) {
    if (auto item = item_at(call, t, path)) items.push_back(std::move(*item));
  }
  const SecretItem* kept = nullptr;
  for (const auto& item : items) {
    if (!is_own(item.get())) continue;
    auto held = secret_of(call, item.get());
    if (held && *held == secret) {
      kept = item.get();
      break;
    }
  }
  if (!kept) return;
  for (const auto& item : items) {
    if (item.get() == kept) continue;
    GError* e = nullptr;
    if (!secret_item_delete_sync(item.get(), call.cancellable(), &e) && e) g_error_free(e);
  }
}

Status write_secret(Call& call, const Target& t, const std::string& secret) {
  // The items it replaces and the collection it goes to are opened first.
  auto items = open_items(call, t);
  if (!items) return err(items.error());
  if (auto open = open_default_collection(call, t); !open) return open;
  GHashTable* attrs = t.attributes();
  SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  std::string label = t.svc + " " + t.account;
  GError* e = nullptr;
  bool ok = secret_service_store_sync(t.service.get(), schema(), attrs, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                      value, call.cancellable(), &e);
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  if (!ok) return err(failure(e));
  if (e) g_error_free(e);
  // Replacing matches the program's own items only; any other would be read
  // in place of this one later.
  remove_others(call, t, secret);
  return {};
}

Status remove_secret(Call& call, const Target& t) {
  auto items = open_items(call, t);
  if (!items) return err(items.error());
  if (items->empty()) return err(kNoCredentialText);
  for (const auto& item : *items) {
    GError* e = nullptr;
    if (!secret_item_delete_sync(item.get(), call.cancellable(), &e)) return err(failure(e));
  }
  return {};
}

class SecretEntry : public CredentialEntry {
 public:
  SecretEntry(Target target, std::chrono::milliseconds limit) : target_(std::move(target)), limit_(limit) {}

  Result<std::string> read() override {
    return bounded<std::string>(limit_, [t = target_](Call& call) { return read_secret(call, t); });
  }

  Status write(const std::string& secret) override {
    if (auto size = check_secret_size(secret); !size) return size;
    return bounded<void>(limit_, [t = target_, secret](Call& call) { return write_secret(call, t, secret); });
  }

  Status remove() override {
    return bounded<void>(limit_, [t = target_](Call& call) { return remove_secret(call, t); });
  }

 private:
  Target target_;
  std::chrono::milliseconds limit_;
};

}  // namespace

SecretCredentialStore::SecretCredentialStore(std::chrono::milliseconds limit)
    : limit_(limit), prompt_(std::make_shared<UnlockPrompt>()) {}

Result<std::unique_ptr<CredentialEntry>> SecretCredentialStore::entry(const std::string& service,
                                                                      const std::string& account) {
  // A service object of its own each time (opening its session proves a
  // Secret Service really answers): libsecret's shared one stays bound to the
  // keyring daemon it first met, so a keyring started again (on demand, after
  // a crash) would never answer it.
  auto opened = bounded<Ref<SecretService>>(limit_, [](Call& call) -> Result<Ref<SecretService>> {
    GError* e = nullptr;
    SecretService* s = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                call.cancellable(), &e);
    if (!s) return err(failure(e));
    if (e) g_error_free(e);
    return Ref<SecretService>(s);
  });
  if (!opened) return err(opened.error());
  Target target{std::move(*opened), service, account, prompt_};
  return std::unique_ptr<CredentialEntry>(new SecretEntry(std::move(target), limit_));
}

}  // namespace qt::platform
