#include "platform/linux/secret_credential.h"

#include <libsecret/secret.h>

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

class SecretEntry : public CredentialEntry {
 public:
  SecretEntry(SecretService* service, std::string svc, std::string account)
      : service_(service), svc_(std::move(svc)), account_(std::move(account)) {}
  ~SecretEntry() override { g_object_unref(service_); }
  SecretEntry(const SecretEntry&) = delete;
  SecretEntry& operator=(const SecretEntry&) = delete;

  Result<std::string> read() override {
    GError* e = nullptr;
    GHashTable* attrs = attributes();
    SecretValue* value = secret_service_lookup_sync(service_, schema(), attrs, nullptr, &e);
    g_hash_table_unref(attrs);
    if (e) return err(error_text(e));
    if (!value) return err(kNoCredentialText);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes ? bytes : "", bytes ? length : 0);
    secret_value_unref(value);
    return secret;
  }

  Status write(const std::string& secret) override {
    if (auto size = check_secret_size(secret); !size) return size;
    GError* e = nullptr;
    GHashTable* attrs = attributes();
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    std::string label = svc_ + " " + account_;
    gboolean ok = secret_service_store_sync(service_, schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                            label.c_str(), value, nullptr, &e);
    secret_value_unref(value);
    g_hash_table_unref(attrs);
    if (!ok) return err(error_text(e));
    return {};
  }

  Status remove() override {
    GError* e = nullptr;
    GHashTable* attrs = attributes();
    gboolean removed = secret_service_clear_sync(service_, schema(), attrs, nullptr, &e);
    g_hash_table_unref(attrs);
    if (e) return err(error_text(e));
    if (!removed) return err(kNoCredentialText);
    return {};
  }

 private:
  GHashTable* attributes() const {
    GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(svc_.c_str()));
    g_hash_table_insert(attrs, const_cast<char*>("account"), const_cast<char*>(account_.c_str()));
    return attrs;
  }

  SecretService* service_;
  std::string svc_, account_;
};

}  // namespace

Result<std::unique_ptr<CredentialEntry>> SecretCredentialStore::entry(const std::string& service,
                                                                      const std::string& account) {
  // Opening a session proves a Secret Service really answers on the bus.
  GError* e = nullptr;
  SecretService* s = secret_service_get_sync(
      static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION | SECRET_SERVICE_LOAD_COLLECTIONS),
      nullptr, &e);
  if (!s) return err(error_text(e));
  return std::unique_ptr<CredentialEntry>(new SecretEntry(s, service, account));
}

}  // namespace qt::platform
