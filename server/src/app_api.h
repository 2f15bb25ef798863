// The app API under /app/v1/nivra/: sign-in and sessions, content modules, private assets,
// factory live, knowledge answers and PAI credentials.
#pragma once

#include "accounts.h"
#include "content.h"
#include "factory_live.h"
#include "http_common.h"
#include "knowledge.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace nivra::demo {

struct AnswerPacing {
  std::chrono::milliseconds retrieve{400};    // pause after "retrieving"
  std::chrono::milliseconds think{1800};      // pause after "analyzing"
  std::chrono::milliseconds delta{70};        // between text deltas
  std::chrono::milliseconds heartbeat{600};   // a comment line after this much silence
};

// Failures that tests and demonstrations can switch on through the admin controls.
struct Faults {
  std::atomic<bool> knowledge_stream_error{false};  // answers end with an "error" event
  std::atomic<bool> pai_unavailable{false};         // PAI credentials answer 503
  // One-shot: the next factory-live session (or address) call answers 503, then the switch is off.
  std::atomic<bool> factory_live_session_failure{false};
  std::atomic<bool> factory_live_address_failure{false};
};

// The summary of every switch, as the admin controls report it.
json faults_summary(const Faults& faults);

struct AppApiContext {
  AuthService& auth;
  ContentStore& content;
  KnowledgeBase& knowledge;
  FactoryLive& live;
  Faults& faults;
  AnswerPacing pacing;
  std::function<std::string(const std::string& role)> origin;  // effective origin of a role
  const std::atomic<bool>& stopping;
};

inline constexpr const char* kApiRoot = "/app/v1/nivra/";

void mount_app_api(Routes& routes, AppApiContext& context);

}  // namespace nivra::demo
