#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/encode.h>

#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include "db/attachments.h"
#include "db/pictures.h"
#include "support/pictures.h"

using db::PictureHeader;
using testing_support::jpeg_file;
using testing_support::JpegOptions;
using testing_support::png_chunk;
using testing_support::png_file;

namespace {

// The time of the processor this test has used. A busy machine stretches the clock on the wall, not
// this: a bound on it holds wherever the tests run.
std::chrono::nanoseconds processor_time() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The bytes behind a data URL, and what its own header says about them.
struct Decoded {
  std::string type;
  std::optional<PictureHeader> header;
};

std::string base64_decode(std::string_view text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    buffer = (buffer << 6) | static_cast<uint32_t>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

Decoded decode(const std::string& url) {
  size_t comma = url.find(";base64,");
  EXPECT_NE(comma, std::string::npos) << url.substr(0, 40);
  return Decoded{url.substr(5, comma - 5), db::read_picture_header(base64_decode(url.substr(comma + 8)))};
}

// A JPEG (or other format gdk-pixbuf can write) of a flat colour, made the ordinary way.
std::string encoded(const char* format, int width, int height) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, width, height);
  gdk_pixbuf_fill(image, 0x336699ff);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(image, &buffer, &size, format, nullptr, nullptr));
  std::string bytes(buffer, size);
  g_free(buffer);
  g_object_unref(image);
  return bytes;
}

std::string webp(int width, int height) {
  std::string rgb(static_cast<size_t>(width) * height * 3, '\x40');
  uint8_t* output = nullptr;
  size_t size = WebPEncodeRGB(reinterpret_cast<const uint8_t*>(rgb.data()), width, height, width * 3, 80, &output);
  std::string bytes(reinterpret_cast<char*>(output), size);
  WebPFree(output);
  return bytes;
}

// The smallest GIF: one white pixel.
const std::string kGif1x1(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00"
    "\x02\x02"
    "D\x01\x00;",
    35);

}  // namespace

TEST(PictureHeader, ReadFromTheSignatureNotTheName) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<PictureHeader> header;
  };
  std::string jpeg = encoded("jpeg", 33, 21);
  const Case cases[] = {
      {"png", png_file(7, 5), PictureHeader{"png", 7, 5}},
      {"png claiming 16000 square", png_file(16000, 16000, false), PictureHeader{"png", 16000, 16000}},
      {"jpeg", jpeg, PictureHeader{"jpeg", 33, 21}},
      {"jpeg with fill bytes before its frame", jpeg.substr(0, 2) + "\xFF\xFF" + jpeg.substr(2),
       PictureHeader{"jpeg", 33, 21}},
      {"gif", kGif1x1, PictureHeader{"gif", 1, 1}},
      {"webp", webp(30, 20), PictureHeader{"webp", 30, 20}},
      {"svg", testing_support::svg_use_bomb(), std::nullopt},
      {"svg with an xml line", "<?xml version=\"1.0\"?><svg/>", std::nullopt},
      {"text", "abc", std::nullopt},
      {"empty", "", std::nullopt},
      {"png cut inside its header", png_file(7, 5).substr(0, 20), std::nullopt},
      {"png of no width", png_file(0, 5), std::nullopt},
      {"jpeg cut before its frame", jpeg.substr(0, 20), std::nullopt},
      {"jpeg whose data comes before any frame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), std::nullopt},
      {"gif of no height", std::string("GIF89a\x03\x00\x00\x00", 10), std::nullopt},
      {"riff that is no webp", std::string("RIFF\x04\x00\x00\x00WAVE", 12), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(db::read_picture_header(c.bytes), c.header) << c.what;
}

TEST(PortraitDataUrl, SmallPicturesKeepTheirSizeLargeOnesShrink) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* type;
    uint32_t width;
    uint32_t height;
  };
  const Case cases[] = {
      {"small png", png_file(7, 5), "image/png", 7, 5},
      {"png with transparency", png_file(9, 4, true, true), "image/png", 9, 4},
      {"wide png", png_file(2000, 500), "image/png", 480, 120},
      {"tall png", png_file(300, 1200), "image/png", 120, 480},
      {"png at the pixel limit", png_file(4096, 4096, false), "image/png", 480, 480},
      {"jpeg", encoded("jpeg", 1600, 1200), "image/jpeg", 480, 360},
      {"progressive jpeg", jpeg_file(1600, 1200, {.progressive = true}), "image/jpeg", 480, 360},
      {"progressive jpeg at the pixel limit", jpeg_file(4096, 4096, {.progressive = true}), "image/jpeg", 480, 480},
      {"grey jpeg", jpeg_file(640, 480, {.colours = JpegOptions::Colours::grey}), "image/jpeg", 480, 360},
      {"cmyk jpeg", jpeg_file(300, 200, {.colours = JpegOptions::Colours::cmyk}), "image/jpeg", 300, 200},
      {"jpeg noted as turned a quarter", jpeg_file(400, 300, {.orientation = 6}), "image/jpeg", 300, 400},
      {"jpeg noted as upside down", jpeg_file(400, 300, {.orientation = 3}), "image/jpeg", 400, 300},
      {"gif", kGif1x1, "image/png", 1, 1},
      {"webp", webp(30, 20), "image/jpeg", 30, 20},
      {"large webp", webp(1000, 2000), "image/jpeg", 240, 480},
  };
  for (const auto& c : cases) {
    auto url = db::portrait_data_url(c.bytes);
    ASSERT_TRUE(url) << c.what;
    auto made = decode(*url);
    EXPECT_EQ(made.type, c.type) << c.what;
    ASSERT_TRUE(made.header) << c.what;
    EXPECT_EQ(made.header->width, c.width) << c.what;
    EXPECT_EQ(made.header->height, c.height) << c.what;
  }
}

// Pictures that would take the page's memory, or that are no raster picture at all, make no
// portrait, and finding that out costs next to nothing.
TEST(PortraitDataUrl, RefusesBombsAndVectorsFromTheHeader) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"png of 8000 square (a few KB)", png_file(8000, 8000, false)},
      {"png of 16000 square", png_file(16000, 16000, false)},
      {"png one pixel over the limit", png_file(4097, 4096, false)},
      {"svg of nested uses", testing_support::svg_use_bomb()},
      {"svg bytes named as a png", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>"},
      {"png header over broken data", png_file(7, 5).substr(0, 40)},
      {"text", "abc"},
  };
  for (const auto& c : cases) {
    auto started = processor_time();
    EXPECT_FALSE(db::portrait_data_url(c.bytes)) << c.what;
    EXPECT_LT(processor_time() - started, std::chrono::seconds(1)) << c.what;
  }
  EXPECT_LT(png_file(16000, 16000, false).size(), db::kMaxPortraitBytes);
}

// A progressive JPEG is decoded pass by pass, one pass a scan, and its header does not say how many
// scans follow: 2,080 of them in 160 KB kept a core busy for over 20 s, at every request. Such a
// picture is no portrait, and finding that out is quick.
TEST(PortraitDataUrl, AJpegOfThousandsOfScansIsNoPortrait) {
  std::string hostile = testing_support::many_scan_jpeg(4096, 4096);
  ASSERT_LE(hostile.size(), db::kMaxPortraitBytes);
  ASSERT_EQ(db::read_picture_header(hostile), (PictureHeader{"jpeg", 4096, 4096}));
  auto started = processor_time();
  EXPECT_FALSE(db::portrait_data_url(hostile));
  EXPECT_LT(processor_time() - started, std::chrono::milliseconds(1500));
  // The same scans over a few blocks cost little, but are as many.
  EXPECT_FALSE(db::portrait_data_url(testing_support::many_scan_jpeg(64, 64)));
}

// Each decoding is held to its scans and to a time of the processor, whatever the format.
TEST(PortraitDataUrl, EveryDecodingKeepsToItsBudget) {
  EXPECT_TRUE(db::portrait_data_url(testing_support::many_scan_jpeg(64, 64), {.max_jpeg_scans = 3000}))
      << "the file of many scans is a good JPEG";
  EXPECT_TRUE(db::portrait_data_url(jpeg_file(64, 64, {.progressive = true}), {.max_jpeg_scans = 10}));
  EXPECT_FALSE(db::portrait_data_url(jpeg_file(64, 64, {.progressive = true}), {.max_jpeg_scans = 9}));

  const db::PortraitBudget no_time{.processor_time = std::chrono::nanoseconds(0)};
  const std::pair<const char*, std::string> pictures[] = {
      {"jpeg", jpeg_file(2000, 1500)},
      {"progressive jpeg", jpeg_file(2000, 1500, {.progressive = true})},
      {"png", png_file(2000, 1500)},
      {"webp", webp(2000, 1500)},
  };
  for (const auto& [what, bytes] : pictures) {
    EXPECT_TRUE(db::portrait_data_url(bytes)) << what;
    EXPECT_FALSE(db::portrait_data_url(bytes, no_time)) << what;
  }
}
