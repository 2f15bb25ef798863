#include "core/secure_refresh_token.h"

#include <memory>

#include "core/text.h"

namespace nivra {
namespace {

const std::string kAccessFailed = "无法访问系统安全凭据存储：";

}  // namespace

std::string trimUnicodeWhiteSpace(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const auto c = decodeUtf8At(text, at);
    if (!isUnicodeWhiteSpace(c.code)) {
      if (begin == text.size()) begin = at;
      end = at + c.bytes.size();
    }
    at += c.bytes.size();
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
                       // Written by other means: bytes that are not text cannot be a token.
                       if (!isValidUtf8(read.secret)) {
                         return CommandOutcome::failure("无法读取系统安全凭据：the stored secret is not UTF-8 text");
                       }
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
