/*
 * Builds image files in memory for tests: a libjpeg-encoded gradient JPEG with optional greyscale,
 * CMYK, progressive coding and EXIF orientation; a hand-assembled progressive JPEG split into
 * thousands of scans; zlib-compressed PNGs, optionally padded to an exact byte size by an extra
 * chunk; and an SVG whose nested use elements expand into a billion rectangles. The hand-made JPEG
 * writes its entropy-coded data through BitWriter, and both formats share the big-endian helpers.
 */
#include "support/pictures.h"

#include <zlib.h>

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace testing_support {
namespace {

// Big-endian, as PNG and JPEG store numbers: 0x0102 goes out as 00 00 01 02.
void put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put16(std::string& out, uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// A JPEG marker segment: the marker, the length and the data.
std::string segment(unsigned char marker, std::string_view data) {
  std::string out{'\xFF', static_cast<char>(marker)};
  // The length counts its own two bytes but not the marker, so 65 bytes of data give a length of
  // 67.
  put16(out, static_cast<uint32_t>(data.size() + 2));
  return out + std::string(data);
}

// Entropy-coded data, most significant bit first, with a zero byte after every 0xFF.
struct BitWriter {
  std::string out;
  uint32_t pending = 0;
  int count = 0;
  void put(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) {
      pending = (pending << 1) | ((code >> i) & 1);
      if (++count == 8) {
        out += static_cast<char>(pending);
        // A decoder would read 0xFF followed by any other byte as a marker, so a zero is stuffed
        // after it.
        if (pending == 0xFF) out += '\0';
        pending = 0;
        count = 0;
      }
    }
  }
  // Fills the last byte with ones, as a scan's data ends.
  std::string finish() {
    while (count != 0) put(1, 1);
    return std::move(out);
  }
};

}  // namespace

std::string jpeg_file(uint32_t width, uint32_t height, const JpegOptions& options) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates the output buffer itself and fills buffer and size, which are read only
  // after jpeg_finish_compress; the buffer is freed after the compressor is destroyed.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  using Colours = JpegOptions::Colours;
  cinfo.input_components = options.colours == Colours::grey ? 1 : options.colours == Colours::cmyk ? 4 : 3;
  cinfo.in_color_space = options.colours == Colours::grey   ? JCS_GRAYSCALE
                         : options.colours == Colours::cmyk ? JCS_CMYK
                                                            : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg takes extra markers only between jpeg_start_compress and the first scanline, which is
  // why the APP1 segment is written here.
  if (options.orientation != 0) {
    // EXIF with one entry in its first directory: the orientation, a 16-bit number.
    std::string exif("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01", 24);
    exif += static_cast<char>(0);
    exif += static_cast<char>(options.orientation);
    exif += std::string(6, '\0');
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      static_cast<unsigned>(exif.size()));
  }
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * cinfo.input_components);
  while (cinfo.next_scanline < height) {
    for (uint32_t x = 0; x < width; ++x) {
      for (int c = 0; c < cinfo.input_components; ++c) {
        // Component 0 rises across the row and component 1 down the image, while any others stay
        // 160; with width 4, component 0 takes 0, 63, 127 and 191.
        row[x * cinfo.input_components + c] = static_cast<JSAMPLE>(c == 0   ? x * 255 / width
                                                                   : c == 1 ? cinfo.next_scanline * 255 / height
                                                                            : 160);
      }
    }
    JSAMPROW rows = row.data();
    jpeg_write_scanlines(&cinfo, &rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<char*>(buffer), size);
  free(buffer);
  return bytes;
}

std::string many_scan_jpeg(uint32_t width, uint32_t height) {
  std::string file("\xFF\xD8", 2);
  file += segment(0xDB, std::string(1, '\0') + std::string(64, '\1'));  // one table, every step 1
  std::string frame;
  frame += '\x08';
  put16(frame, height);
  put16(frame, width);
  frame += '\x03';
  for (char plane : {'\1', '\2', '\3'}) frame += std::string{plane, '\x11', '\0'};
  file += segment(0xC2, frame);  // progressive
  // DC: one code, "0", for a difference of nothing. AC: 4-bit codes 0 to 14 for the fifteen runs of
  // empty blocks, "2^n and n more bits" for n = 0 to 14.
  std::string tables;
  tables += '\x00';
  tables += std::string{'\1'} + std::string(15, '\0') + std::string(1, '\0');
  tables += '\x10';
  tables += std::string{'\0', '\0', '\0', '\x0F'} + std::string(12, '\0');
  for (int n = 0; n <= 14; ++n) tables += static_cast<char>(n << 4);
  file += segment(0xC4, tables);

  // Blocks per plane, with partial 8x8 blocks rounded up: 20 by 10 pixels give 3 times 2, that is
  // 6 blocks.
  uint64_t blocks = static_cast<uint64_t>((width + 7) / 8) * ((height + 7) / 8);
  std::string dc_scan{'\x03', '\1', '\0', '\2', '\0', '\3', '\0', '\0', '\0', '\0'};
  file += segment(0xDA, dc_scan);
  BitWriter dc;
  // Every block of every plane gets the one-bit code for no difference, and then the last byte is
  // filled with ones.
  for (uint64_t i = 0; i < 3 * blocks; ++i) dc.put(0, 1);
  file += dc.finish();
  auto empty_blocks = [&] {
    BitWriter bits;
    for (uint64_t left = blocks; left > 0;) {
      // Runs are capped at 32767 so that n stays at most 14, within the fifteen codes of the AC
      // table; a run of 6 gives n = 2, the 4-bit code 2, then 2 in 2 bits.
      uint64_t run = std::min<uint64_t>(left, 32767);
      int n = 0;
      while ((run >> (n + 1)) != 0) ++n;
      bits.put(static_cast<uint32_t>(n), 4);
      bits.put(static_cast<uint32_t>(run - (uint64_t{1} << n)), n);
      left -= run;
    }
    return bits.finish();
  };
  // Every AC scan carries the same bits, so they are built once.
  std::string empty = empty_blocks();
  for (char plane : {'\1', '\2', '\3'}) {
    for (int k = 1; k <= 63; ++k) {
      // Each plane's coefficients 1 to 63 get a first pass at bit 10 and then ten refinement
      // passes down to bit 0, which makes 3 x 63 x 11 = 2079 scans in all.
      for (int low = 10; low >= 0; --low) {
        int high = low == 10 ? 0 : low + 1;
        file += segment(0xDA, std::string{'\1', plane, '\0', static_cast<char>(k), static_cast<char>(k),
                                          static_cast<char>((high << 4) | low)});
        file += empty;
      }
    }
  }
  return file + std::string("\xFF\xD9", 2);
}

std::string png_chunk(std::string_view type, std::string_view data) {
  std::string out;
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type) + std::string(data);
  out += body;
  // The CRC covers the type and the data but not the length, as PNG requires.
  put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  return out;
}

std::string png_file(uint32_t width, uint32_t height, bool gradient, bool alpha, std::string_view extra) {
  std::string header;
  put32(header, width);
  put32(header, height);
  header += static_cast<char>(gradient ? 8 : 1);                // bit depth
  header += static_cast<char>(gradient ? (alpha ? 6 : 2) : 0);  // colour type
  header += std::string("\0\0\0", 3);                           // compression, filter, interlace
  size_t channels = alpha ? 4 : 3;
  // A plain image has one bit per pixel, so width 10 needs 2 bytes per row; row holds one more
  // byte in front, the filter type, which stays zero.
  size_t row_bytes = gradient ? width * channels : (width + 7) / 8;

  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) throw std::runtime_error("deflateInit");
  std::string compressed;
  std::string row(row_bytes + 1, '\0');
  char out[65536];
  // The pass at y == height feeds no input and calls Z_FINISH until Z_STREAM_END; every pass also
  // repeats while deflate fills the whole output buffer, since more output may be pending.
  for (uint32_t y = 0; y <= height; ++y) {
    bool last = y == height;
    // A plain row is never written, so every pixel in it stays zero.
    if (!last && gradient) {
      for (uint32_t x = 0; x < width; ++x) {
        char* pixel = &row[1 + x * channels];
        pixel[0] = static_cast<char>(x * 255 / width);
        pixel[1] = static_cast<char>(y * 255 / height);
        pixel[2] = static_cast<char>(128);
        if (alpha) pixel[3] = static_cast<char>(x % 2 ? 255 : 64);
      }
    }
    stream.next_in = last ? nullptr : reinterpret_cast<Bytef*>(row.data());
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int status;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(out);
      stream.avail_out = sizeof out;
      status = deflate(&stream, flush);
      compressed.append(out, sizeof out - stream.avail_out);
    } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
  }
  deflateEnd(&stream);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + std::string(extra) +
         png_chunk("IDAT", compressed) + png_chunk("IEND", "");
}

std::string png_file_of_size(uint32_t width, uint32_t height, size_t size) {
  size_t plain = png_file(width, height).size();
  constexpr size_t kChunkOverhead = 12;
  if (size < plain + kChunkOverhead) throw std::runtime_error("png_file_of_size: too small");
  // The extra chunk costs its data plus 12 bytes of length, type and CRC; with a plain file of 300
  // bytes and a size of 1000, the chunk carries 688 bytes.
  return png_file(width, height, true, false, png_chunk("wdPd", std::string(size - plain - kChunkOverhead, 'p')));
}

std::string svg_use_bomb() {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" "
      "height=\"100\"><defs><rect id=\"l0\" width=\"1\" height=\"1\"/>";
  for (int level = 1; level <= 9; ++level) {
    std::string previous = "l" + std::to_string(level - 1);
    svg += "<g id=\"l" + std::to_string(level) + "\">";
    // Each level holds ten uses of the level below, so the final use of l9 stands for 10^9
    // rectangles.
    for (int copy = 0; copy < 10; ++copy) svg += "<use xlink:href=\"#" + previous + "\"/>";
    svg += "</g>";
  }
  return svg + "</defs><use xlink:href=\"#l9\"/></svg>";
}

}  // namespace testing_support
