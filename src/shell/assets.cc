/*
 * Finds, decompresses and types the files of the page built into the program. A request path is
 * matched exactly against the asset table, and the entry found is what decompress expands from its
 * Brotli stream into a string of the recorded size. mime_type_for picks the served type from the
 * path's last extension alone. The three functions share no state.
 */
#include "shell/assets.h"

#include <array>
#include <utility>

#include <brotli/decode.h>

namespace shell {

const Asset* find_asset(std::span<const Asset> table, std::string_view path) {
  // Only the bare root is rewritten; "/dir/" or "/index.html?x" matches no entry and gives null.
  if (path == "/") path = "/index.html";
  // This is a linear scan in which the first match wins, so of two entries with one path only the
  // first is ever served.
  for (const Asset& asset : table) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

Result<std::string> decompress(const Asset& asset) {
  // The buffer is sized from the recorded size, and decoded starts as that capacity; the decoder
  // overwrites it with the count it actually wrote.
  std::string out(asset.size, '\0');
  std::size_t decoded = out.size();
  // A stream longer than recorded fails here for want of room, a shorter one on the size check.
  auto result = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded,
                                        reinterpret_cast<uint8_t*>(out.data()));
  // For example, with 1000 bytes recorded and a stream that yields 900, the decoder succeeds with
  // decoded at 900, and the answer is still refused.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.size) {
    return fail("The embedded page file " + std::string(asset.path) + " is damaged");
  }
  return out;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".geojson", "application/geo+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  // Only the last path segment is searched for a dot, so "/a.b/file" has no extension rather than
  // ".b/file".
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    auto ext = name.substr(dot);
    for (const auto& [suffix, type] : kTypes) {
      // Only the path's letters are lowered, by adding 32 to A to Z, and every suffix in the table
      // is lower case, so ".PNG" matches ".png".
      if (ext.size() == suffix.size() && std::equal(ext.begin(), ext.end(), suffix.begin(), [](char a, char b) {
            return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b;
          })) {
        return type;
      }
    }
  }
  // This is also reached for a name with no dot. "/x.tar.gz" is tried as ".gz" only.
  return "application/octet-stream";
}

}  // namespace shell
