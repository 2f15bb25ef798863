#pragma once
// What the update feed offers and the rules a release must pass before anything is downloaded:
// versions, the signed release data in the trusted comment, and the release description served
// under "/nivra/desktop/update/{{target}}/{{arch}}/{{current_version}}" (docs/updates.md).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/minisign.h"

namespace nivra {

// A semantic version "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]" (semver.org 2.0.0).
struct SemanticVersion {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // identifiers; empty for a release
  std::string text;                     // as given

  static std::optional<SemanticVersion> parse(std::string_view text);
};

// Precedence: negative, zero or positive as `a` is older than, as old as, or newer than `b`.
// Build metadata does not count.
int compareVersions(const SemanticVersion& a, const SemanticVersion& b);

// The platform this executable was built for, as the feed path and the signed data name it.
std::string_view updateTarget();  // "linux", "windows"
std::string_view updateArch();    // "x86_64", "aarch64", ...

// The feed URL for this build: the CDN origin with the fixed path template filled in.
std::string updateFeedUrl(std::string_view contentCdnOrigin, std::string_view target, std::string_view arch,
                          std::string_view currentVersion);

// The signed release data: "version=V target=T arch=A size=N", optionally with "file=F" and
// "timestamp=S", separated by single spaces, each key once.
struct SignedRelease {
  std::string version;
  std::string target;
  std::string arch;
  std::uint64_t size = 0;
};
std::optional<SignedRelease> parseSignedRelease(std::string_view trustedComment, std::string& error);

// A release the feed offers, checked against the key, this build and the running version.
struct OfferedRelease {
  std::string version;
  std::string notes;
  std::string url;
  std::uint64_t size = 0;
  MinisignSignature signature;
};

struct ReleaseRules {
  MinisignPublicKey key;
  std::string contentCdnOrigin;
  std::string target;
  std::string arch;
  std::string currentVersion;
  std::uint64_t maximumSize = 512ull * 1024 * 1024;
};

// Decodes the release description and applies every rule that can be checked before the download:
// the shape, the artifact URL (https on the CDN origin under /nivra/desktop/), the signature's key
// and global signature, the signed data against the feed and this build, and that the release is
// strictly newer than the running version. The failure text is Chinese and names the reason.
std::optional<OfferedRelease> checkOfferedRelease(const nlohmann::json& description, const ReleaseRules& rules,
                                                  std::string& error);

// The signed data against the artifact that arrived, after its signature has been checked.
std::optional<std::string> checkDownloadedSize(const OfferedRelease& release, std::uint64_t size);

}  // namespace nivra
