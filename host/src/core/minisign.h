#pragma once
// Signatures in the minisign format, checked exactly as the `minisign` tool checks them, with
// libsodium's Ed25519 and BLAKE2b:
//   public key file: "untrusted comment: ..." / Base64("Ed" | key id (8) | Ed25519 key (32))
//   signature file:  "untrusted comment: ..." / Base64(algorithm (2) | key id (8) | signature (64))
//                    "trusted comment: TEXT" / Base64(global signature (64))
// The algorithm "ED" signs the BLAKE2b-512 digest of the file (the tool's default), "Ed" the file
// itself (the legacy form). The global signature covers the signature and the trusted comment, so
// the trusted comment cannot be changed without the key.
#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nivra {

struct MinisignPublicKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": over the BLAKE2b-512 digest; "Ed": over the file itself
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 64> signature{};
  std::string trustedComment;
  std::array<unsigned char, 64> globalSignature{};
};

// Strict Base64 (standard alphabet, padding required, nothing around it), as minisign writes it.
std::optional<std::string> decodeMinisignBase64(std::string_view text);

// The text of a public key file (two lines), or that text as Base64 (how builds carry the key).
// nullopt with `error` set when the text is not one.
std::optional<MinisignPublicKey> parseMinisignPublicKey(std::string_view text, std::string& error);

// The text of a signature file (four lines).
std::optional<MinisignSignature> parseMinisignSignature(std::string_view text, std::string& error);

// Checks the key id and the global signature: afterwards the trusted comment is known to come from
// the key's holder (nothing is said about any file yet). nullopt when good, else the reason.
std::optional<std::string> verifyMinisignTrustedComment(const MinisignPublicKey& key, const MinisignSignature& sig);

// BLAKE2b-512 of a file fed in pieces, for prehashed signatures of files that do not fit in memory.
class MinisignDigest {
 public:
  MinisignDigest();
  void update(const void* data, std::size_t size);
  std::array<unsigned char, 64> finish();

 private:
  crypto_generichash_state state_;
};

// The whole check, as `minisign -V` does it: key id, the file signature (over the digest or over
// the file, by algorithm), then the global signature. `digest` is the file's BLAKE2b-512 and is
// required for prehashed signatures; `file` is required for legacy ones. nullopt when good.
std::optional<std::string> verifyMinisign(const MinisignPublicKey& key, const MinisignSignature& sig,
                                          const std::array<unsigned char, 64>* digest, std::string_view file);

// Convenience for data in memory.
std::optional<std::string> verifyMinisignBytes(const MinisignPublicKey& key, const MinisignSignature& sig,
                                               std::string_view file);

}  // namespace nivra
