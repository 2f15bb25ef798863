#include "core/minisign.h"

#include <cstring>
#include <vector>

#include "core/text.h"

namespace nivra {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kCommentLimit = 1024;
constexpr std::size_t kTrustedCommentLimit = 8192;

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text) {
  const auto decoded = decodeMinisignBase64(text);
  if (!decoded) return std::nullopt;
  return std::vector<unsigned char>(decoded->begin(), decoded->end());
}

// The text split into lines; "\r\n" and "\n" both end a line, a final line break is optional.
std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

bool isUntrustedComment(std::string_view line) {
  return startsWith(line, kUntrustedPrefix) && line.size() <= kCommentLimit;
}

template <std::size_t N>
void copyInto(std::array<unsigned char, N>& target, const unsigned char* from) {
  std::memcpy(target.data(), from, N);
}

}  // namespace

std::optional<std::string> decodeMinisignBase64(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view text, std::string& error) {
  std::string fileText(text);
  if (!startsWith(text, kUntrustedPrefix)) {
    // The Base64 form of the whole two-line file.
    const auto decoded = decodeBase64(trimSpacesAndTabs(text));
    if (!decoded) {
      error = "the public key is neither a key file nor its Base64 text";
      return std::nullopt;
    }
    fileText.assign(decoded->begin(), decoded->end());
  }
  const auto lines = linesOf(fileText);
  if (lines.size() != 2 || !isUntrustedComment(lines[0])) {
    error = "the public key file must hold an untrusted comment and one key line";
    return std::nullopt;
  }
  const auto key = decodeBase64(lines[1]);
  if (!key || key->size() != 2 + 8 + 32) {
    error = "the public key line is not a minisign key";
    return std::nullopt;
  }
  if ((*key)[0] != 'E' || (*key)[1] != 'd') {
    error = "the public key uses an unknown algorithm";
    return std::nullopt;
  }
  MinisignPublicKey out;
  copyInto(out.keyId, key->data() + 2);
  copyInto(out.key, key->data() + 10);
  return out;
}

std::optional<MinisignSignature> parseMinisignSignature(std::string_view text, std::string& error) {
  const auto lines = linesOf(text);
  if (lines.size() != 4 || !isUntrustedComment(lines[0])) {
    error = "the signature file must hold four lines, the first an untrusted comment";
    return std::nullopt;
  }
  const auto sig = decodeBase64(lines[1]);
  if (!sig || sig->size() != 2 + 8 + 64) {
    error = "the signature line is not a minisign signature";
    return std::nullopt;
  }
  MinisignSignature out;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else {
    error = "the signature uses an unknown algorithm";
    return std::nullopt;
  }
  copyInto(out.keyId, sig->data() + 2);
  copyInto(out.signature, sig->data() + 10);
  if (!startsWith(lines[2], kTrustedPrefix) || lines[2].size() - kTrustedPrefix.size() > kTrustedCommentLimit) {
    error = "the signature has no trusted comment";
    return std::nullopt;
  }
  out.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = decodeBase64(lines[3]);
  if (!global || global->size() != 64) {
    error = "the global signature is malformed";
    return std::nullopt;
  }
  copyInto(out.globalSignature, global->data());
  return out;
}

std::optional<std::string> verifyMinisignTrustedComment(const MinisignPublicKey& key, const MinisignSignature& sig) {
  if (!sodiumReady()) return "libsodium could not be initialised";
  if (sig.keyId != key.keyId) return "the signature was made with another key";
  std::string signedPart(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signedPart += sig.trustedComment;
  if (crypto_sign_verify_detached(sig.globalSignature.data(), reinterpret_cast<const unsigned char*>(signedPart.data()),
                                  signedPart.size(), key.key.data()) != 0) {
    return "the trusted comment is not covered by a valid global signature";
  }
  return std::nullopt;
}

MinisignDigest::MinisignDigest() {
  sodiumReady();
  crypto_generichash_init(&state_, nullptr, 0, 64);
}

void MinisignDigest::update(const void* data, std::size_t size) {
  crypto_generichash_update(&state_, static_cast<const unsigned char*>(data), size);
}

std::array<unsigned char, 64> MinisignDigest::finish() {
  std::array<unsigned char, 64> out{};
  crypto_generichash_final(&state_, out.data(), out.size());
  return out;
}

std::optional<std::string> verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                                          const std::array<unsigned char, 64>* digest, std::string_view file) {
  if (!sodiumReady()) return "libsodium could not be initialised";
  if (sig.keyId != key.keyId) return "the signature was made with another key";
  int verified = -1;
  if (sig.prehashed) {
    if (!digest) return "the file digest is missing";
    verified = crypto_sign_verify_detached(sig.signature.data(), digest->data(), digest->size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(file.data()),
                                           file.size(), key.key.data());
  }
  if (verified != 0) return "the signature does not match the file";
  return verifyMinisignTrustedComment(key, sig);
}

std::optional<std::string> verifyMinisignBytes(const MinisignPublicKey& key, const MinisignSignature& sig,
                                               std::string_view file) {
  MinisignDigest hasher;
  hasher.update(file.data(), file.size());
  const auto digest = hasher.finish();
  return verifyMinisign(key, sig, &digest, file);
}

}  // namespace nivra
