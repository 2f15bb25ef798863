#pragma once
// Host facilities offered to the main window through the bridge: HTTP bridge, key-value
// store, URL opener, window and web-view operations, app version, updater and process restart.
#include <functional>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>

#include "core/command_table.h"
#include "core/http_bridge.h"
#include "core/kv_store.h"
#include "core/serial_queue.h"
#include "core/settings.h"
#include "core/updater.h"
#include "core/url_rules.h"
#include "gtk/ui_window.h"

namespace nivra::gtk {

class HostApp;

class Facilities {
 public:
  Facilities(HostApp& app, const Settings& settings);

  // Runs one facility operation for `window` and answers through `reply` (any thread).
  void call(UiWindow& window, const std::string& facility, const std::string& operation, const nlohmann::json& args,
            std::optional<std::string> attachment, const CommandReply& reply);

  // Like `call` for a store operation whose attachment `loadAttachment` produces on the store's
  // own queue, in order with the other store calls (a large text is copied there, not on the
  // main thread). A failure thrown by it (std::exception) is the call's answer.
  void callStoreLoading(UiWindow& window, const std::string& operation, const nlohmann::json& args,
                        std::function<std::string()> loadAttachment, const CommandReply& reply);

  // store.get-text for the web process extension: on the store's queue, `useText` gets the text
  // while the store holds it (a 40 MiB text is written into the answer's memory file without a
  // copy of it first) and answers the call itself; a key without text, and every failure, are
  // answered through `reply` as for `call`.
  void readStoreText(UiWindow& window, const nlohmann::json& args, std::function<void(std::string_view)> useText,
                     const CommandReply& reply);

  HttpBridge& http() { return http_; }

  // Emits the window's change notifications ("nivra://window/...") to that window.
  static void attachWindowEvents(UiWindow& window);

 private:
  void callHttp(UiWindow& window, const std::string& operation, const nlohmann::json& args, const CommandReply& reply);
  void callStore(const std::string& operation, const nlohmann::json& args, std::optional<std::string> attachment,
                 const CommandReply& reply);
  void runStore(const std::string& operation, const nlohmann::json& args, std::optional<std::string> attachment,
                const CommandReply& reply, const std::function<void(std::string_view)>* useText = nullptr);
  void callOpener(const std::string& operation, const nlohmann::json& args, const CommandReply& reply);
  void callWindow(UiWindow& window, const std::string& operation, const nlohmann::json& args,
                  const CommandReply& reply);
  void callProcess(const std::string& operation, const CommandReply& reply);
  void callUpdater(const std::string& operation, const nlohmann::json& args, const CommandReply& reply);

  HostApp& app_;
  const Settings& settings_;
  HttpBridge http_;
  KvStores stores_;
  // Store operations run here, in the order the page sent them, off the main thread: reading,
  // parsing and saving a store of many megabytes must not freeze the windows.
  SerialQueue storeQueue_;
  AllowList opener_;
  std::shared_ptr<Updater> updater_;  // shared with the worker threads of its operations
};

}  // namespace nivra::gtk
