#pragma once
// Picture files made in memory for the tests of portraits: real PNG files of any claimed size, built
// row by row so that a picture of 16000 × 16000 pixels costs a few kilobytes here too.

#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

// One PNG chunk: length, type, data and CRC.
std::string png_chunk(std::string_view type, std::string_view data);

// A PNG of `width` × `height` pixels; `gradient` fills it with colours (8-bit RGB, or RGBA when
// `alpha`), otherwise every pixel is black in 1-bit grey, which compresses to next to nothing.
// `extra` is put between the header and the image data (such as a padding chunk).
std::string png_file(uint32_t width, uint32_t height, bool gradient = true, bool alpha = false,
                     std::string_view extra = {});

// The same picture padded with a private ancillary chunk to exactly `size` bytes.
std::string png_file_of_size(uint32_t width, uint32_t height, size_t size);

// A small SVG whose nested <use> elements multiply without end: what a page must never draw.
std::string svg_use_bomb();

}  // namespace testing_support
