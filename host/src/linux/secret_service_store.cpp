// The credential store on Linux: the Secret Service (GNOME Keyring, KWallet, ...) through
// libsecret. Every call is asynchronous with a time-out, so a missing service or a keyring
// waiting for an unlock prompt fails with a description instead of hanging.
#include <libsecret/secret.h>

#include <chrono>
#include <functional>
#include <string_view>

#include "core/credential_store.h"

namespace nivra {
namespace {

// Each call gets five seconds; a call that times out then waits up to two more seconds for its
// cancellation to finish.
constexpr guint kTimeoutMs = 5000;

// With DONT_MATCH_NAME, items are matched on the service and account attributes only, not on the
// schema name.
const SecretSchema kSchema = {
    "com.nivra.showroom.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Runs one asynchronous libsecret call on a private main context and waits for it.
class AsyncCall {
 public:
  // Making the private context the thread default routes the completion callbacks of calls started
  // after this point to it, so iterating context_ drives them. The context stays the thread
  // default until this object is destroyed.
  AsyncCall() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~AsyncCall() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // `start` begins the call with the cancellable and the ready callback; returns the result
  // (owned by the caller) or nothing with `error` set.
  GAsyncResult* run(const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start, std::string& error) {
    GAsyncResult* result = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    // ready writes into `result`, a local of this frame; that is why a cancelled call must finish
    // before run returns.
    start(cancellable, &AsyncCall::ready, &result);
    bool timedOut = false;
    // The timer is attached to the private context, so it can fire only during the iterations
    // below.
    GSource* timer = g_timeout_source_new(kTimeoutMs);
    g_source_set_callback(timer, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; },
                          &timedOut, nullptr);
    g_source_attach(timer, context_);
    while (!result && !timedOut) g_main_context_iteration(context_, TRUE);
    // Timed out: the call is cancelled, and any result that still arrives within the grace period
    // is discarded.
    if (!result) {
      g_cancellable_cancel(cancellable);
      // Let the cancelled call finish so nothing refers to this frame afterwards.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!result && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(context_, FALSE);
      if (result) g_object_unref(result);
      result = nullptr;
      error = "the Secret Service did not answer in time (is the keyring locked or missing?)";
    }
    // The timer is destroyed whether or not it fired; a source that has already been removed can
    // still be destroyed safely.
    g_source_destroy(timer);
    g_source_unref(timer);
    g_object_unref(cancellable);
    return result;
  }

 private:
  // Takes its own reference, because the result is released once the callback returns.
  static void ready(GObject*, GAsyncResult* result, gpointer out) {
    *static_cast<GAsyncResult**>(out) = G_ASYNC_RESULT(g_object_ref(result));
  }
  GMainContext* context_;
};

// Takes ownership of the error and frees it; a null error yields the fallback text.
std::string takeMessage(GError* error, const char* fallback) {
  std::string text = error ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

// Owns the AsyncCall, so its context stays the thread default for as long as the entry lives, and
// owns one reference to the service, released in the destructor. Each operation builds its
// attribute table afresh.
class SecretServiceEntry final : public CredentialEntry {
 public:
  SecretServiceEntry(std::unique_ptr<AsyncCall> call, SecretService* service, std::string serviceName,
                     std::string account)
      : call_(std::move(call)), service_(service), serviceName_(std::move(serviceName)), account_(std::move(account)) {}
  ~SecretServiceEntry() override { g_object_unref(service_); }

  // Failed on a time-out or a service error, Missing when no item matches, and Found with the
  // secret's bytes otherwise.
  CredentialRead read() override {
    std::string error;
    GHashTable* attributes = this->attributes();
    GAsyncResult* result = call_->run(
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
          // Capturing by reference is fine because run does not return until the call has finished
          // or been abandoned.
          secret_service_lookup(service_, &kSchema, attributes, c, cb, data);
        },
        error);
    g_hash_table_unref(attributes);
    if (!result) return {CredentialRead::State::Failed, {}, error};
    GError* failure = nullptr;
    SecretValue* value = secret_service_lookup_finish(service_, result, &failure);
    g_object_unref(result);
    if (failure) return {CredentialRead::State::Failed, {}, takeMessage(failure, "lookup failed")};
    if (!value) return {CredentialRead::State::Missing, {}, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes are copied with their length, so embedded NUL bytes survive, and the copy is made
    // before the value is released.
    CredentialRead read{CredentialRead::State::Found, std::string(bytes, length), {}};
    secret_value_unref(value);
    return read;
  }

  // Returns nothing on success and an error description otherwise. An item with the same
  // attributes is updated in place, since libsecret's store replaces matching items in the
  // collection.
  std::optional<std::string> write(const std::string& secret) override {
    std::string error;
    GHashTable* attributes = this->attributes();
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    // Example: account "main" gets the item label "NIVRA main".
    const std::string label = "NIVRA " + account_;
    GAsyncResult* result = call_->run(
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
          secret_service_store(service_, &kSchema, attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value, c, cb,
                               data);
        },
        error);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    if (!result) return error;
    GError* failure = nullptr;
    const gboolean stored = secret_service_store_finish(service_, result, &failure);
    g_object_unref(result);
    // When the call fails without setting an error, the fallback text is returned.
    if (!stored) return takeMessage(failure, "the secret was not stored");
    return std::nullopt;
  }

  // Deleted when at least one matching item was removed, Missing when none matched, and Failed on
  // a time-out or an error.
  CredentialDelete remove() override {
    std::string error;
    GHashTable* attributes = this->attributes();
    GAsyncResult* result = call_->run(
        [&](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
          secret_service_clear(service_, &kSchema, attributes, c, cb, data);
        },
        error);
    g_hash_table_unref(attributes);
    if (!result) return {CredentialDelete::State::Failed, error};
    GError* failure = nullptr;
    const gboolean removed = secret_service_clear_finish(service_, result, &failure);
    g_object_unref(result);
    if (failure) return {CredentialDelete::State::Failed, takeMessage(failure, "delete failed")};
    // clear_finish returns FALSE without an error when nothing matched, which is reported as
    // Missing.
    return {removed ? CredentialDelete::State::Deleted : CredentialDelete::State::Missing, {}};
  }

 private:
  // The table has no destroy functions and points into this entry's strings, so it must not
  // outlive the call that uses it.
  GHashTable* attributes() const {
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(serviceName_.c_str()));
    g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(account_.c_str()));
    return table;
  }

  std::unique_ptr<AsyncCall> call_;
  SecretService* service_;
  std::string serviceName_;
  std::string account_;
};

// The collection behind the "default" alias. A keyring without that alias (set up by a tool
// that never named one) gets it pointed at its "login" collection, or, when there is none, at a
// new collection made for it; a locked keyring is reported, never unlocked with a prompt.
SecretCollection* defaultCollection(AsyncCall& call, SecretService* secrets, std::string& description) {
  GError* failure = nullptr;
  GAsyncResult* result = call.run(
      [secrets](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        // COLLECTION_NONE neither unlocks the collection nor loads its items. An unset alias
        // finishes with no collection and no error.
        secret_collection_for_alias(secrets, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, c, cb, data);
      },
      description);
  if (!result) return nullptr;
  SecretCollection* collection = secret_collection_for_alias_finish(result, &failure);
  g_object_unref(result);
  if (collection) return collection;
  if (failure) {
    description = takeMessage(failure, "the keyring has no default collection");
    return nullptr;
  }
  // No alias yet: the login collection when the keyring has one.
  result = call.run(
      [secrets](GCancellable* c, GAsyncReadyCallback cb, gpointer data) { secret_service_load_collections(secrets, c, cb, data); },
      description);
  if (!result) return nullptr;
  // A load failure is not reported here; the code goes on to create a new collection.
  const gboolean loaded = secret_service_load_collections_finish(secrets, result, nullptr);
  g_object_unref(result);
  if (loaded) {
    GList* collections = secret_service_get_collections(secrets);
    for (GList* at = collections; at && !collection; at = at->next) {
      const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(at->data));
      // The login collection is recognised by its D-Bus object path, and the first match wins.
      if (path && std::string_view(path) == "/org/freedesktop/secrets/collection/login") {
        collection = SECRET_COLLECTION(g_object_ref(at->data));
      }
    }
    // The list holds its own references, so it is freed once the match has been given a reference
    // of its own.
    g_list_free_full(collections, g_object_unref);
  }
  if (collection) {
    result = call.run(
        [secrets, collection](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
          secret_service_set_alias(secrets, SECRET_COLLECTION_DEFAULT, collection, c, cb, data);
        },
        description);
    if (!result) {
      g_object_unref(collection);
      return nullptr;
    }
    const gboolean aliased = secret_service_set_alias_finish(secrets, result, &failure);
    g_object_unref(result);
    if (!aliased) {
      description = takeMessage(failure, "the default collection could not be named");
      g_object_unref(collection);
      return nullptr;
    }
    // The caller owns the returned reference.
    return collection;
  }
  // No collection at all: make the default one (the service may refuse when it needs a prompt).
  result = call.run(
      [secrets](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
        // Creates a collection labelled "Login" under the default alias, without any flags.
        secret_collection_create(secrets, "Login", SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_CREATE_NONE, c, cb, data);
      },
      description);
  if (!result) return nullptr;
  collection = secret_collection_create_finish(result, &failure);
  g_object_unref(result);
  if (!collection) description = takeMessage(failure, "the keyring has no default collection");
  return collection;
}

// open connects to the service, resolves the default collection and refuses a locked one. On
// success the AsyncCall and the service reference pass to the entry, which uses them for every
// later read, write and remove.
class SecretServiceStore final : public CredentialStore {
 public:
  std::unique_ptr<CredentialEntry> open(const std::string& service, const std::string& account,
                                        std::string& description) override {
    auto call = std::make_unique<AsyncCall>();
    // The same AsyncCall, with its context, serves the connection, the alias lookup and later
    // every operation of the entry.
    GAsyncResult* result = call->run(
        [](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
          // A fresh connection each time (not the shared instance), so no state is cached between calls.
          secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, c, cb, data);
        },
        description);
    if (!result) return nullptr;
    GError* failure = nullptr;
    SecretService* secrets = secret_service_open_finish(result, &failure);
    g_object_unref(result);
    if (!secrets) {
      description = takeMessage(failure, "the Secret Service is not available");
      return nullptr;
    }
    SecretCollection* collection = defaultCollection(*call, secrets, description);
    if (!collection) {
      g_object_unref(secrets);
      return nullptr;
    }
    // The lock state is read from the proxy, without asking for an unlock.
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    if (locked) {
      description = "the default keyring is locked";
      g_object_unref(secrets);
      return nullptr;
    }
    // The service reference passes to the entry, which releases it when it is destroyed.
    return std::make_unique<SecretServiceEntry>(std::move(call), secrets, service, account);
  }
};

}  // namespace

// Creating the store opens no connection; each open call makes its own.
std::unique_ptr<CredentialStore> systemCredentialStore() { return std::make_unique<SecretServiceStore>(); }

}  // namespace nivra
