#include "support/pictures.h"

#include <zlib.h>

#include <stdexcept>

namespace testing_support {
namespace {

void put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

std::string png_chunk(std::string_view type, std::string_view data) {
  std::string out;
  put32(out, static_cast<uint32_t>(data.size()));
  std::string body = std::string(type) + std::string(data);
  out += body;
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
  size_t row_bytes = gradient ? width * channels : (width + 7) / 8;

  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) throw std::runtime_error("deflateInit");
  std::string compressed;
  std::string row(row_bytes + 1, '\0');
  char out[65536];
  for (uint32_t y = 0; y <= height; ++y) {
    bool last = y == height;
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
  return png_file(width, height, true, false, png_chunk("wdPd", std::string(size - plain - kChunkOverhead, 'p')));
}

std::string svg_use_bomb() {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" "
      "height=\"100\"><defs><rect id=\"l0\" width=\"1\" height=\"1\"/>";
  for (int level = 1; level <= 9; ++level) {
    std::string previous = "l" + std::to_string(level - 1);
    svg += "<g id=\"l" + std::to_string(level) + "\">";
    for (int copy = 0; copy < 10; ++copy) svg += "<use xlink:href=\"#" + previous + "\"/>";
    svg += "</g>";
  }
  return svg + "</defs><use xlink:href=\"#l9\"/></svg>";
}

}  // namespace testing_support
