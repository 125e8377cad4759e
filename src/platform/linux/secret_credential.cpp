#include "platform/linux/secret_credential.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qt::platform {
namespace {

const SecretSchema* schema() {
  // Matched by attributes alone, so items written by other tools under the
  // same service and account are found too.
  static const SecretSchema s = {
      "ai.norvix.quorvia.time.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Takes ownership of `e`.
std::string error_text(GError* e) {
  std::string text = e && e->message ? e->message : "Unknown Secret Service error.";
  if (e) g_error_free(e);
  return text;
}

// A cancellable that cancels itself when the limit is up; libsecret's sync
// calls then return at once (G_IO_ERROR_CANCELLED), a prompt dismissed.
class TimeLimit {
 public:
  explicit TimeLimit(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
    timer_ = std::thread([this, limit] {
      std::unique_lock lock(mu_);
      if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
        expired_ = true;
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~TimeLimit() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    timer_.join();
    g_object_unref(cancellable_);
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

  GCancellable* get() const { return cancellable_; }
  bool expired() {
    std::lock_guard lock(mu_);
    return expired_;
  }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false, expired_ = false;
  std::thread timer_;
};

constexpr const char* kLateText = "The Secret Service did not answer in time.";

// The failure of a call that ran under `limit`; takes ownership of `e`.
std::string failure_text(GError* e, TimeLimit& limit) {
  if (limit.expired()) {
    if (e) g_error_free(e);
    return kLateText;
  }
  return error_text(e);
}

class SecretEntry : public CredentialEntry {
 public:
  SecretEntry(SecretService* service, std::string svc, std::string account, std::chrono::milliseconds limit)
      : service_(service), svc_(std::move(svc)), account_(std::move(account)), limit_(limit) {}
  ~SecretEntry() override { g_object_unref(service_); }
  SecretEntry(const SecretEntry&) = delete;
  SecretEntry& operator=(const SecretEntry&) = delete;

  Result<std::string> read() override {
    // Found without unlocking first, so a locked item is known as such.
    GError* e = nullptr;
    GHashTable* attrs = attributes();
    GList* items;
    {
      TimeLimit limit(limit_);
      items = secret_service_search_sync(service_, schema(), attrs, SECRET_SEARCH_NONE, limit.get(), &e);
      if (e) {
        g_hash_table_unref(attrs);
        return err(failure_text(e, limit));
      }
    }
    g_hash_table_unref(attrs);
    if (!items) return err(kNoCredentialText);
    SecretItem* item = SECRET_ITEM(g_object_ref(items->data));
    g_list_free_full(items, g_object_unref);
    auto r = read_item(item);
    g_object_unref(item);
    return r;
  }

  Status write(const std::string& secret) override {
    if (auto size = check_secret_size(secret); !size) return size;
    GError* e = nullptr;
    GHashTable* attrs = attributes();
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    std::string label = svc_ + " " + account_;
    gboolean ok;
    std::string failure;
    {
      TimeLimit limit(limit_);
      ok = secret_service_store_sync(service_, schema(), attrs, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                     limit.get(), &e);
      if (!ok) failure = limit.expired() && default_collection_locked() ? kLockedCredentialText
                                                                       : failure_text(e, limit);
      else if (e) g_error_free(e);
    }
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    if (!ok) return err(failure);
    return {};
  }

  Status remove() override {
    GError* e = nullptr;
    GHashTable* attrs = attributes();
    gboolean removed;
    {
      TimeLimit limit(limit_);
      removed = secret_service_clear_sync(service_, schema(), attrs, limit.get(), &e);
      if (e) {
        g_hash_table_unref(attrs);
        return err(failure_text(e, limit));
      }
    }
    g_hash_table_unref(attrs);
    if (!removed) return err(kNoCredentialText);
    return {};
  }

 private:
  // The secret of a found item, unlocking it first (the keyring's prompt).
  Result<std::string> read_item(SecretItem* item) {
    GError* e = nullptr;
    if (secret_item_get_locked(item)) {
      GList* locked = g_list_append(nullptr, item);
      GList* unlocked = nullptr;
      TimeLimit limit(limit_);
      secret_service_unlock_sync(service_, locked, limit.get(), &unlocked, &e);
      g_list_free(locked);
      bool opened = unlocked != nullptr;
      g_list_free_full(unlocked, g_object_unref);
      if (e) g_error_free(e);
      // Dismissed, refused or still up when the time ran out.
      if (!opened) return err(kLockedCredentialText);
    }
    {
      TimeLimit limit(limit_);
      if (!secret_item_load_secret_sync(item, limit.get(), &e)) return err(failure_text(e, limit));
    }
    SecretValue* value = secret_item_get_secret(item);
    if (!value) return err(kNoCredentialText);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return secret;
  }

  // Whether the default collection is there and locked (asked briefly).
  bool default_collection_locked() {
    TimeLimit limit(std::min<std::chrono::milliseconds>(limit_, std::chrono::seconds(2)));
    GError* e = nullptr;
    SecretCollection* c =
        secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, limit.get(), &e);
    if (e) g_error_free(e);
    if (!c) return false;
    bool locked = secret_collection_get_locked(c);
    g_object_unref(c);
    return locked;
  }

  GHashTable* attributes() const {
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(svc_.c_str()));
    g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(account_.c_str()));
    return attrs;
  }

  SecretService* service_;
  std::string svc_, account_;
  std::chrono::milliseconds limit_;
};

}  // namespace

Result<std::unique_ptr<CredentialEntry>> SecretCredentialStore::entry(const std::string& service,
                                                                      const std::string& account) {
  // Opening a session proves a Secret Service really answers on the bus.
  GError* e = nullptr;
  SecretService* s;
  {
    TimeLimit limit(limit_);
    s = secret_service_get_sync(
        static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS),
        limit.get(), &e);
    if (!s) return err(failure_text(e, limit));
  }
  if (e) g_error_free(e);
  return std::unique_ptr<CredentialEntry>(new SecretEntry(s, service, account, limit_));
}

}  // namespace qt::platform
