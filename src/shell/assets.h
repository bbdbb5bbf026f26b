#pragma once
// The page carried inside the program: every file of the built page, Brotli-compressed at build
// time and served from memory on the program's own scheme.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace shell {

struct Asset {
  std::string_view path;                      // "/index.html", "/assets/index-0wwsNhKi.js", ...
  std::span<const unsigned char> compressed;  // Brotli stream
  std::size_t size;                           // bytes once decompressed
};

// The table generated from the page build and linked into the program.
std::span<const Asset> embedded_assets();

// The entry for a request path; "/" names "/index.html". Null when the table has no such path.
const Asset* find_asset(std::span<const Asset> table, std::string_view path);

// The asset's bytes, or a sentence when its stream is damaged or decodes to another size.
Result<std::string> decompress(const Asset& asset);

// The MIME type that a path is served with, by its extension; "application/octet-stream" otherwise.
std::string_view mime_type_for(std::string_view path);

}  // namespace shell
