/*
 * Tests the page files built into the program: a table of brotli-compressed entries, each with its
 * path and recorded uncompressed size. An entry is found by the exact request path, decompressed
 * with a check against its recorded size, and given a content type from its path's extension. Each
 * test builds its own small table with the compress helper.
 */
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "shell/assets.h"

namespace {

std::vector<unsigned char> compress(const std::string& text) {
  // The buffer gets the encoder's worst-case bound plus some slack. BrotliEncoderCompress writes
  // the length it used back into size, so the vector is cut to just the stream.
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// The third field of each entry is the text's length: "<!doctype html>" is 15 bytes and
// "console.log(1)" is 14. Matching is exact and case-sensitive; only "/" is mapped to /index.html,
// and no other path is tidied.
TEST(ShellAssets, FindsExactPathsAndServesTheIndexForTheRoot) {
  auto index = compress("<!doctype html>");
  auto script = compress("console.log(1)");
  const shell::Asset table[] = {
      {"/index.html", index, 15},
      {"/assets/index-abc.js", script, 14},
  };
  struct Case {
    const char* path;
    const char* found;
  } cases[] = {
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-abc.js", "/assets/index-abc.js"},
      {"/assets/index-abc.js/", nullptr},
      {"/assets/../index.html", nullptr},
      {"/ASSETS/index-abc.js", nullptr},
      {"", nullptr},
      {"/missing.css", nullptr},
  };
  for (const auto& c : cases) {
    const shell::Asset* asset = shell::find_asset(table, c.path);
    if (c.found) {
      ASSERT_NE(asset, nullptr) << c.path;
      EXPECT_EQ(asset->path, c.found) << c.path;
    } else {
      EXPECT_EQ(asset, nullptr) << c.path;
    }
  }
}

TEST(ShellAssets, DecompressesAndRefusesDamagedEntries) {
  std::string text(100000, 'x');
  // Every seventh byte becomes a letter ('a' at 0, 'h' at 7), so the text is not one long run of
  // x.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  auto stream = compress(text);

  auto good = shell::decompress({"/big.geojson", stream, text.size()});
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ(*good, text);

  // A recorded size that disagrees with the stream, either way, is a damaged table.
  for (size_t size : {text.size() - 1, text.size() + 1}) {
    auto bad = shell::decompress({"/big.geojson", stream, size});
    ASSERT_FALSE(bad) << size;
    EXPECT_EQ(bad.error(), "The embedded page file /big.geojson is damaged");
  }
  // Half a stream fails as well; only the failure is checked, not its sentence.
  auto cut = stream;
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(shell::decompress({"/big.geojson", cut, text.size()}));
}

// The extension alone decides, in any case ("world.SVG" is SVG). A dot in a folder name is no
// extension, and a path with none is plain bytes.
TEST(ShellAssets, MimeTypesByExtension) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-0wwsNhKi.js", "text/javascript"},
      {"/assets/index-ErLxQ9RV.css", "text/css"},
      {"/assets/font-0-BJNWSvBS.woff2", "font/woff2"},
      {"/brand/favicon.svg", "image/svg+xml"},
      {"/brand/favicon.ico", "image/x-icon"},
      {"/maps/countries.geojson", "application/geo+json"},
      {"/maps/world.SVG", "image/svg+xml"},
      {"/data.json", "application/json"},
      {"/photo.png", "image/png"},
      {"/LICENSE", "application/octet-stream"},
      {"/assets.v2/readme", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::mime_type_for(c.path), c.type) << c.path;
}

}  // namespace
