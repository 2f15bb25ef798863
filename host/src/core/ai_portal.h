#pragma once
// The AI design workspaces opened in windows of their own: the fixed portal descriptors, the
// argument rules of `open_ai_portal`, session scopes, the per-employee profile folders and the
// initialization script of the PAI window. Platform-neutral; the window work is elsewhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_args.h"
#include "core/settings.h"

namespace nivra {

enum class PortalKind { Pai, Kai, Dreamer };

struct PortalDescriptor {
  std::string_view portal;  // the `portal` argument
  std::string_view label;   // window label
  std::string_view title;   // window title
  PortalKind kind;
  std::string_view startPath;  // path (and query) on the site's origin
};

inline constexpr PortalDescriptor kPaiPortal{"pai-design", "ai-pai-design", "派设计", PortalKind::Pai, "/editor/design"};
inline constexpr PortalDescriptor kKaiPortal{"kai", "ai-kai", "酷设计", PortalKind::Kai,
                                             "/pub/site/ai-draw?scene=ai-decoration"};
inline constexpr PortalDescriptor kDreamerPortal{"dreamer", "ai-dreamer", "梦享家", PortalKind::Dreamer, "/dreamer/"};

// Nothing for a name that is not one of the three portals.
const PortalDescriptor* findPortal(std::string_view portal);

// The start page: the site's configured origin followed by the portal's start path.
std::string portalStartUrl(const PortalDescriptor& portal, const OriginSettings& origins);

// "scheme://host[:port]" in lower case, the port only when it is not the scheme's default;
// nothing when `origin` is not an absolute URL with a host.
std::optional<std::string> canonicalOrigin(std::string_view origin);

// All five fields within their ranges, and `apiOrigin` exactly the bare canonical origin of the
// app API (no trailing "/", no default port, lower case).
bool isValidPortalScope(const PortalSessionScope& scope, const OriginSettings& origins);

// Both fields non-empty after trimming Unicode white space, within 256 and 512 bytes, no NUL.
bool isValidPaiCredentials(const PaiAutoLoginCredentials& credentials);

inline constexpr std::string_view kUnknownPortal = "未知的 AI 设计平台";

// The arguments of `open_ai_portal` after the portal name was found: the failure text of the
// first rule broken, or nothing when the combination may open.
std::optional<std::string> checkOpenArguments(const PortalDescriptor& portal,
                                              const std::optional<PaiAutoLoginCredentials>& credentials,
                                              const std::optional<PortalSessionScope>& scope,
                                              const OriginSettings& origins);

// "{title}会话范围无效".
std::string invalidScopeMessage(const PortalDescriptor& portal);

// A 128-bit FNV value as two 64-bit halves (no compiler extension needed).
struct Fnv128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  bool operator==(const Fnv128&) const = default;
};

// FNV-1a 128-bit offset bases: the standard one for PAI, a distinct one for KAI so that the two
// kinds never share a folder.
inline constexpr Fnv128 kPaiProfileOffsetBasis{0x6C62272E07BB0142ULL, 0x62B821756295C58DULL};
inline constexpr Fnv128 kKaiProfileOffsetBasis{0xE1A530B9AF0858E1ULL, 0xBA1EF06B9E5D8A75ULL};

// FNV-1a 128-bit (prime 2^88 + 315) of `bytes` from `basis`.
Fnv128 fnv1a128(std::string_view bytes, Fnv128 basis);

// 32 lower-case hex digits, most significant byte first.
std::string fnv128Hex(const Fnv128& value);

// The name of a scope's profile folder: 32 lower-case hex digits of the hash of `apiOrigin`,
// then the three ids as 8 bytes big-endian each, then `credentialVersion` as 4 bytes big-endian.
std::string portalProfileHash(const PortalSessionScope& scope, PortalKind kind);

// "pai-webview" or "kai-webview" (Dreamer has no profile folder of its own).
std::string_view portalProfileFolder(PortalKind kind);

// The initialization script of the PAI window: the workspace script, a line feed and the loader
// script, with every placeholder replaced by a JSON value (never spliced raw into script text).
struct PaiScriptValues {
  std::string logoDataUri;                                // "data:image/png;base64,..."
  std::optional<PaiAutoLoginCredentials> credentials;     // null when absent
  std::string windowLabel;                                // the label the page sees
  std::string signInOrigin;                               // 3vjia's sign-in origin
  std::string editorOrigin;                               // 3vjia's layout-design editor origin
};
std::string buildPaiInitScript(std::string_view workspaceScript, std::string_view loaderScript,
                               const PaiScriptValues& values);

// Whether the KAI page's request for a new window may be turned into a navigation of the KAI
// window itself: https on the Kujiale site or cloud origin, no user name or password.
bool kaiMayNavigateTo(std::string_view url, const OriginSettings& origins);

}  // namespace nivra
