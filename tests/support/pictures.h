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

// How `jpeg_file` codes its picture.
struct JpegOptions {
  enum class Colours { rgb, grey, cmyk } colours = Colours::rgb;
  bool progressive = false;  // the usual ten scans (six in grey)
  int orientation = 0;       // an EXIF orientation note (1 to 8), none when 0
};

// A JPEG of `width` × `height` pixels of colours that change across it, written by libjpeg.
std::string jpeg_file(uint32_t width, uint32_t height, const JpegOptions& options = {});

// A progressive JPEG of `width` × `height` grey pixels in three colour planes, coded in as many
// scans as the format allows: one for the DC values of all planes, then for each plane and each of
// the 63 AC coefficients a first scan at the lowest precision and ten that refine it, 2,080 scans
// in all. Each scan is a pass over every block of its plane, yet the file stays small (every
// coefficient is zero, sent as runs of empty blocks): at 4096 × 4096 about 160 KB that take a
// decoder many seconds.
std::string many_scan_jpeg(uint32_t width, uint32_t height);

// A small SVG whose nested <use> elements multiply without end: what a page must never draw.
std::string svg_use_bomb();

}  // namespace testing_support
