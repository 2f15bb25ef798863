#include "core/secure_refresh_token.h"

#include <memory>

namespace nivra {
namespace {

const std::string kAccessFailed = "无法访问系统安全凭据存储：";

// Decodes one UTF-8 code point at `i` (advancing it); invalid bytes decode as themselves.
char32_t decodeAt(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (i + length > text.size()) length = 1;
  char32_t cp = length == 1 ? c : length == 2 ? (c & 0x1f) : length == 3 ? (c & 0x0f) : (c & 0x07);
  for (int k = 1; k < length; ++k) cp = (cp << 6) | (byte(i + k) & 0x3f);
  i += length;
  return cp;
}

bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

}  // namespace

std::string trimUnicodeWhiteSpace(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    if (!isWhiteSpace(decodeAt(text, i))) {
      if (begin == text.size()) begin = at;
      end = i;
    }
  }
  return begin >= end ? std::string() : std::string(text.substr(begin, end - begin));
}

void registerSecureRefreshTokenCommands(CommandTable& table, TaskRuntime& runtime, CredentialStore& store,
                                        std::string service) {
  const auto account = std::string(kRefreshTokenAccount);
  // Opens the entry or answers the caller with the access failure.
  auto withEntry = [&store, service, account](const CommandReply& reply,
                                              const std::function<CommandOutcome(CredentialEntry&)>& work) {
    std::string description;
    auto entry = store.open(service, account, description);
    if (!entry) return reply(CommandOutcome::failure(kAccessFailed + description));
    reply(work(*entry));
  };

  table.add({"secure_refresh_token_get", {}, std::nullopt,
             [&runtime, withEntry](const CallContext&, const nlohmann::json&, CommandReply reply) {
               runtime.spawn([withEntry, reply] {
                 withEntry(reply, [](CredentialEntry& entry) {
                   const auto read = entry.read();
                   switch (read.status) {
                     case CredentialRead::State::Found:
                       return CommandOutcome::success(read.secret);
                     case CredentialRead::State::Missing:
                       return CommandOutcome::success(nullptr);
                     case CredentialRead::State::Failed:
                       break;
                   }
                   return CommandOutcome::failure("无法读取系统安全凭据：" + read.description);
                 });
               });
             }});

  table.add({"secure_refresh_token_set", {{"token", ArgKind::String}}, std::nullopt,
             [&runtime, withEntry](const CallContext&, const nlohmann::json& args, CommandReply reply) {
               std::string token = trimUnicodeWhiteSpace(args.at("token").get_ref<const std::string&>());
               if (token.size() < kRefreshTokenMinBytes || token.size() > kRefreshTokenMaxBytes) {
                 return reply(CommandOutcome::failure("刷新凭据格式无效"));
               }
               runtime.spawn([withEntry, reply, token = std::move(token)] {
                 withEntry(reply, [&token](CredentialEntry& entry) {
                   if (const auto failure = entry.write(token)) {
                     return CommandOutcome::failure("无法写入系统安全凭据：" + *failure);
                   }
                   return CommandOutcome::success();
                 });
               });
             }});

  table.add({"secure_refresh_token_delete", {}, std::nullopt,
             [&runtime, withEntry](const CallContext&, const nlohmann::json&, CommandReply reply) {
               runtime.spawn([withEntry, reply] {
                 withEntry(reply, [](CredentialEntry& entry) {
                   const auto removed = entry.remove();
                   if (removed.status == CredentialDelete::State::Failed) {
                     return CommandOutcome::failure("无法删除系统安全凭据：" + removed.description);
                   }
                   return CommandOutcome::success();
                 });
               });
             }});
}

}  // namespace nivra
