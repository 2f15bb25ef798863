#pragma once
// The refresh token of the app account, kept in the system's credential store.
#include <string>
#include <string_view>

#include "core/command_table.h"
#include "core/credential_store.h"
#include "core/task_runtime.h"

namespace nivra {

inline constexpr std::string_view kRefreshTokenAccount = "app-refresh-token-v1";
inline constexpr std::size_t kRefreshTokenMinBytes = 32;
inline constexpr std::size_t kRefreshTokenMaxBytes = 512;

// Removes Unicode white space from both ends of UTF-8 text.
std::string trimUnicodeWhiteSpace(std::string_view text);

// Registers secure_refresh_token_get, _set and _delete. The credential calls are short but
// can block on the store, so they run on the task runtime and never on the window thread.
void registerSecureRefreshTokenCommands(CommandTable& table, TaskRuntime& runtime, CredentialStore& store,
                                        std::string service);

}  // namespace nivra
