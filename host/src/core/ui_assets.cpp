#include "core/ui_assets.h"

#include <brotli/decode.h>

namespace nivra {

UiAssets::UiAssets(EmbeddedAssetTable table) : table_(table) {
  index_.reserve(table.count);
  for (std::size_t i = 0; i < table.count; ++i) index_.emplace(table.entries[i].path, &table.entries[i]);
}

std::string_view UiAssets::normalisePath(std::string_view requestPath) {
  const auto cut = requestPath.find_first_of("?#");
  if (cut != std::string_view::npos) requestPath = requestPath.substr(0, cut);
  if (requestPath.empty() || requestPath == "/") return "/index.html";
  return requestPath;
}

std::optional<UiAsset> UiAssets::load(std::string_view requestPath) const {
  const auto it = index_.find(normalisePath(requestPath));
  if (it == index_.end()) return std::nullopt;
  const EmbeddedAsset& entry = *it->second;
  UiAsset asset;
  asset.contentType = entry.contentType;
  asset.bytes.resize(entry.size);
  std::size_t decodedSize = entry.size;
  const auto result = BrotliDecoderDecompress(entry.packedSize, table_.blob + entry.offset, &decodedSize,
                                              reinterpret_cast<uint8_t*>(asset.bytes.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decodedSize != entry.size) return std::nullopt;
  return asset;
}

}  // namespace nivra
