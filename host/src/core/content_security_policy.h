#pragma once
// Content-security policy of the stored UI pages, and the per-response nonce and
// inline-script hashes that let a page's own inline code run.
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace nivra {

// Placeholder that stored pages carry in the nonce attribute of their inline styles.
inline constexpr std::string_view kCspNoncePlaceholder = "__NIVRA_CSP_NONCE__";

// The policy text, directives in their fixed order. `nonce` and `scriptHashes`
// ("sha256-..." without quotes) are added to script-src (and the nonce to style-src).
std::string contentSecurityPolicy(const Settings& settings, std::string_view nonce,
                                  const std::vector<std::string>& scriptHashes);

// "sha256-<base64>" of the text of every inline <script> element (no src attribute).
std::vector<std::string> inlineScriptHashes(std::string_view html);

// Fills every nonce placeholder of the page with `nonce`.
std::string withNonce(std::string_view html, std::string_view nonce);

// 128 random bits, base64.
std::string newCspNonce();

}  // namespace nivra
