#pragma once
// The UI build output stored inside the executable: Brotli-compressed files keyed by
// absolute path ("/index.html"), decompressed per request.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nivra {

struct EmbeddedAsset {
  const char* path;
  const char* contentType;
  std::size_t offset;      // into the blob
  std::size_t packedSize;  // Brotli bytes
  std::size_t size;        // decompressed bytes
};

struct EmbeddedAssetTable {
  const EmbeddedAsset* entries;
  std::size_t count;
  const unsigned char* blob;
};

// Generated at build time from the UI's dist folder.
EmbeddedAssetTable embeddedUiAssets();

struct UiAsset {
  std::string bytes;
  std::string contentType;
};

class UiAssets {
 public:
  explicit UiAssets(EmbeddedAssetTable table);

  std::size_t size() const { return table_.count; }
  bool contains(std::string_view path) const { return index_.count(path) != 0; }

  // The decompressed file for a request path ("/" and "" mean "/index.html"; a query
  // or fragment is ignored). Nothing for unknown paths or a damaged entry.
  std::optional<UiAsset> load(std::string_view requestPath) const;

  static std::string_view normalisePath(std::string_view requestPath);

 private:
  EmbeddedAssetTable table_;
  std::unordered_map<std::string_view, const EmbeddedAsset*> index_;
};

}  // namespace nivra
