#include "core/web_portal_window.h"

#include <array>
#include <exception>

#include "core/ai_portal.h"
#include "core/text.h"
#include "core/url_rules.h"

namespace nivra {
namespace {

constexpr std::size_t kMaxTitleCharacters = 80;
constexpr std::size_t kMaxLabelDigits = 16;

bool isPortalLabel(const std::string& label) {
  constexpr std::string_view prefix = "portal-";
  if (label.rfind(prefix, 0) != 0) return false;
  const std::string_view digits = std::string_view(label).substr(prefix.size());
  if (digits.empty() || digits.size() > kMaxLabelDigits) return false;
  for (const char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

// The trusted origins of the web portal: the brand, the partner brand and the 3vjia design and
// sign-in origins, each https.
bool isTrustedPortalPage(const ParsedUrl& url, const OriginSettings& origins) {
  if (url.scheme != "https" || url.hasUserInfo || url.host.empty()) return false;
  const auto origin = canonicalOrigin(url.text);
  if (!origin) return false;
  const std::array<const std::string*, 5> trusted = {&origins.brandSite, &origins.partnerSite,
                                                      &origins.threeVjiaXrWorkspace, &origins.threeVjiaLayoutEditor,
                                                      &origins.threeVjiaSignIn};
  for (const std::string* candidate : trusted) {
    const auto expected = canonicalOrigin(*candidate);
    if (expected && expected->rfind("https://", 0) == 0 && *expected == *origin) return true;
  }
  return false;
}

bool isWindowTitle(const std::string& title) {
  if (!isValidUtf8(title)) return false;
  std::size_t characters = 0;
  bool blank = true;
  for (std::size_t at = 0; at < title.size();) {
    const auto c = decodeUtf8At(title, at);
    if (c.code < 0x20 || c.code == 0x7F) return false;
    if (!isUnicodeWhiteSpace(c.code)) blank = false;
    at += c.bytes.size();
    if (++characters > kMaxTitleCharacters) return false;
  }
  return !blank;
}

// A size the page asked for: absent takes `lower`; an integer is kept within [lower, max].
std::optional<int> windowSide(const nlohmann::json& args, const char* key, int lower) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return lower;
  if (!it->is_number_integer()) return std::nullopt;
  const auto value = it->get<long long>();
  if (value < 1 || value > kWebPortalMaxSide) return std::nullopt;
  return value < lower ? lower : static_cast<int>(value);
}

}  // namespace

WebPortalWindowCheck checkWebPortalWindowRequest(const nlohmann::json& args, const OriginSettings& origins) {
  const std::string label = args.at("label").get<std::string>();
  if (!isPortalLabel(label)) return {std::nullopt, "应用窗口标识无效"};
  const auto url = parseUrl(args.at("url").get<std::string>());
  if (!url || !isTrustedPortalPage(*url, origins)) return {std::nullopt, "应用窗口地址不在允许范围内"};
  const std::string title = args.at("title").get<std::string>();
  if (!isWindowTitle(title)) return {std::nullopt, "应用窗口标题无效"};
  const auto width = windowSide(args, "width", kWebPortalMinWidth);
  const auto height = windowSide(args, "height", kWebPortalMinHeight);
  if (!width || !height) return {std::nullopt, "应用窗口尺寸无效"};

  PortalWindowSpec spec;
  spec.label = label;
  spec.url = url->text;
  spec.title = title;
  spec.width = *width;
  spec.height = *height;
  spec.minWidth = kWebPortalMinWidth;
  spec.minHeight = kWebPortalMinHeight;
  // No profile folder (the shared outside-page session) and no new windows from the page.
  return {std::move(spec), {}};
}

void registerWebPortalWindowCommand(CommandTable& table, PortalPlatform& platform, const Settings& settings,
                                    std::function<void(std::function<void()>)> dispatch) {
  table.add({"open_web_portal_window",
             {{"label", ArgKind::String}, {"url", ArgKind::String}, {"title", ArgKind::String}},
             std::string(kWebPortalWindowCallerMessage),
             [&platform, &settings, dispatch](const CallContext&, const nlohmann::json& args, CommandReply reply) {
               auto checked = checkWebPortalWindowRequest(args, settings.origins);
               if (!checked.spec) return reply(CommandOutcome::failure(checked.error));
               // Creating a window waits for the main thread: never on the bridge's own turn.
               dispatch([&platform, spec = std::move(*checked.spec), reply] {
                 try {
                   const auto error = platform.create(spec);
                   reply(error ? CommandOutcome::failure("创建窗口失败：" + *error) : CommandOutcome::success());
                 } catch (const std::exception& e) {
                   reply(CommandOutcome::failure(std::string("创建窗口失败：") + e.what()));
                 }
               });
             }});
}

}  // namespace nivra
