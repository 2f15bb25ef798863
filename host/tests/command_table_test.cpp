/*
 * Exercises CommandTable, where add registers a name, an argument shape, an optional
 * main-window-only refusal text and a body. invoke then checks the name, the calling window and
 * the arguments before any body runs, and answers through the reply callback. Further tests cover
 * encodeOutcome, which turns an outcome into reply text or shared bytes, and the byte-to-text
 * helpers it is paired with.
 */
#include "core/command_table.h"

#include <gtest/gtest.h>

#include "core/text.h"

using namespace nivra;

namespace {

// Counting body runs lets each refusal prove that the body never ran. The tests read `outcome`
// right after invoke returns, so they rely on the reply being called before invoke returns.
struct Recorder {
  int bodyRuns = 0;
  std::optional<CommandOutcome> outcome;
  CommandReply reply() {
    return [this](CommandOutcome o) { outcome = std::move(o); };
  }
};

// The bodies capture `r` by reference, so `r` must outlive the returned table. A std::nullopt
// third field lets any window call the command; a string makes it main-window-only and is the
// refusal text.
CommandTable tableWith(Recorder& r) {
  CommandTable table;
  table.add({"echo_rect", {{"rect", ArgKind::PhysicalRect}}, std::nullopt,
             [&r](const CallContext&, const nlohmann::json& args, CommandReply reply) {
               ++r.bodyRuns;
               reply(CommandOutcome::success(args.at("rect")));
             }});
  table.add({"main_only", {{"url", ArgKind::String}}, std::string("当前窗口不能保存图片"),
             [&r](const CallContext&, const nlohmann::json&, CommandReply reply) {
               ++r.bodyRuns;
               reply(CommandOutcome::success());
             }});
  return table;
}

TEST(CommandTable, UnknownNameIsRefusedAndRunsNothing) {
  Recorder r;
  const auto table = tableWith(r);
  // The braced third argument is the CallContext naming the calling window.
  table.invoke("download_everything", nlohmann::json::object(), {"main"}, r.reply());
  ASSERT_TRUE(r.outcome);
  EXPECT_FALSE(r.outcome->ok);
  EXPECT_EQ(r.outcome->error, "command download_everything not found");
  EXPECT_EQ(r.bodyRuns, 0);
}

TEST(CommandTable, BadArgumentsNameKeyAndCommandBeforeTheBodyRuns) {
  Recorder r;
  const auto table = tableWith(r);
  // A three-element array fails the rect shape. The error names both the key and the command, each
  // in backticks.
  table.invoke("echo_rect", {{"rect", {1, 2, 3}}}, {"main"}, r.reply());
  ASSERT_TRUE(r.outcome);
  EXPECT_FALSE(r.outcome->ok);
  EXPECT_NE(r.outcome->error.find("`rect`"), std::string::npos) << r.outcome->error;
  EXPECT_NE(r.outcome->error.find("`echo_rect`"), std::string::npos) << r.outcome->error;
  EXPECT_EQ(r.bodyRuns, 0);

  // The arguments as a whole must be an object, so a bare array is refused before the body.
  table.invoke("echo_rect", nlohmann::json::array(), {"main"}, r.reply());
  EXPECT_FALSE(r.outcome->ok);
  EXPECT_EQ(r.bodyRuns, 0);
}

TEST(CommandTable, MainWindowOnlyCommandsRefuseOtherWindowsWithTheirMessage) {
  Recorder r;
  const auto table = tableWith(r);
  // The window check refuses with the registered text verbatim, and the body does not run.
  table.invoke("main_only", {{"url", "https://x"}}, {"splashscreen"}, r.reply());
  ASSERT_TRUE(r.outcome);
  EXPECT_FALSE(r.outcome->ok);
  EXPECT_EQ(r.outcome->error, "当前窗口不能保存图片");
  EXPECT_EQ(r.bodyRuns, 0);

  table.invoke("main_only", {{"url", "https://x"}}, {"main"}, r.reply());
  EXPECT_TRUE(r.outcome->ok);
  EXPECT_EQ(r.bodyRuns, 1);
}

// Null arguments are turned into an empty object before the body, so `args.is_object()` is true.
TEST(CommandTable, NullArgumentsMeanNone) {
  CommandTable table;
  int runs = 0;
  table.add({"no_args", {}, std::nullopt, [&runs](const CallContext&, const nlohmann::json& args, CommandReply reply) {
               ++runs;
               reply(CommandOutcome::success(args.is_object()));
             }});
  std::optional<CommandOutcome> out;
  table.invoke("no_args", nullptr, {"main"}, [&](CommandOutcome o) { out = o; });
  ASSERT_TRUE(out && out->ok);
  EXPECT_EQ(out->value, true);
  EXPECT_EQ(runs, 1);
}

// add throws std::logic_error both for a name already registered and for a null body.
TEST(CommandTable, RefusesDuplicateRegistration) {
  CommandTable table;
  auto body = [](const CallContext&, const nlohmann::json&, CommandReply reply) { reply(CommandOutcome::success()); };
  table.add({"a", {}, std::nullopt, body});
  EXPECT_THROW(table.add({"a", {}, std::nullopt, body}), std::logic_error);
  EXPECT_THROW(table.add({"b", {}, std::nullopt, nullptr}), std::logic_error);
}

}  // namespace

namespace {

// Every byte that cannot stand alone in UTF-8, inside a result or a failure text: the answer is
// still exactly one well-formed reply.
TEST(EncodeOutcome, AnyByteStillGivesOneWellFormedAnswer) {
  // For every byte 0x80 to 0xFF, one such byte between "a" and "z" is never valid UTF-8. A result
  // holding it becomes a failure saying it could not encode. A failure text holding it stays valid
  // UTF-8 and keeps its valid prefix.
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string bytes = std::string("a") + static_cast<char>(b) + "z";
    const auto result = encodeOutcome(CommandOutcome::success({{"value", bytes}}));
    EXPECT_FALSE(result.ok) << b;
    EXPECT_NE(result.text.find("could not encode"), std::string::npos) << b;
    const auto failure = encodeOutcome(CommandOutcome::failure("无法读取：" + bytes));
    EXPECT_FALSE(failure.ok);
    EXPECT_TRUE(isValidUtf8(failure.text)) << b;
    EXPECT_EQ(failure.text.rfind("无法读取：a", 0), 0u);
    // Carried one byte per character, the same bytes are an ordinary result.
    const auto carried = encodeOutcome(CommandOutcome::success(isomorphicDecode(bytes)));
    ASSERT_TRUE(carried.ok) << b;
    // isomorphicDecode makes each byte one character, e.g. 0xE9 becomes the two bytes C3 A9, so
    // the decoded string is 1 + 2 + 1 = 4 bytes.
    EXPECT_EQ(nlohmann::json::parse(carried.text).get<std::string>().size(), 4u);
  }
  EXPECT_EQ(encodeOutcome(CommandOutcome::success({{"k", "凭据"}})).text, R"({"k":"凭据"})");
}

// A large text result is handed over as the very bytes it came with, not re-encoded as JSON.
TEST(EncodeOutcome, TextResultKeepsItsBytes) {
  // EXPECT_EQ on shared_ptr compares pointers, so the encoded outcome must share the very buffer
  // and leave `text` empty. A failure carries no bytes.
  const auto text = std::make_shared<const std::string>("\"中\"\n");
  const auto encoded = encodeOutcome(CommandOutcome::binary(text));
  EXPECT_TRUE(encoded.ok);
  EXPECT_EQ(encoded.bytes, text);
  EXPECT_TRUE(encoded.text.empty());
  EXPECT_EQ(encodeOutcome(CommandOutcome::failure("无法读取")).bytes, nullptr);
}

TEST(TextBytes, IsomorphicDecodeAndPercentEncoding) {
  EXPECT_EQ(isomorphicDecode("A\xe9\xff"), "A\xc3\xa9\xc3\xbf");
  // Space, 0x7F and each non-ASCII byte become uppercase %XX, while '/', '?' and '=' stay as they
  // are.
  EXPECT_EQ(percentEncodeNonAscii("/a b/\xe4\xb8\xad?x=\x7f"), "/a%20b/%E4%B8%AD?x=%7F");
}

}  // namespace
