#include "db/pictures.h"

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <jpeglib.h>
#include <webp/decode.h>

#include <time.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "db/attachments.h"

namespace db {
namespace {

uint32_t big_endian(std::string_view bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

uint32_t little_endian16(std::string_view bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::optional<PictureHeader> sized(const char* format, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  return PictureHeader{format, width, height};
}

// The size of the first frame header (SOFn) before the image data begins.
std::optional<PictureHeader> jpeg_header(std::string_view bytes) {
  size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    auto marker = static_cast<unsigned char>(bytes[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // markers without a length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end, or image data before any frame
    uint32_t length = big_endian(bytes, at + 2, 2);
    if (length < 2) return std::nullopt;
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || at + 9 > bytes.size()) return std::nullopt;
      return sized("jpeg", big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2));
    }
    at += 2 + length;
  }
  return std::nullopt;
}

template <class T, void (*Free)(T*)>
struct Freeing {
  void operator()(T* p) const { Free(p); }
};
void unref(GObject* object) { g_object_unref(object); }
using Owned = std::unique_ptr<GObject, Freeing<GObject, unref>>;

GdkPixbuf* pixbuf(const Owned& owned) { return GDK_PIXBUF(owned.get()); }

// The size that fits the picture within the portrait's square, never larger than it was.
std::pair<int, int> portrait_size(int width, int height) {
  if (width <= kPortraitEdge && height <= kPortraitEdge) return {width, height};
  double scale = static_cast<double>(kPortraitEdge) / std::max(width, height);
  return {std::max(1, static_cast<int>(width * scale + 0.5)), std::max(1, static_cast<int>(height * scale + 0.5))};
}

// The processor time this thread has used; other threads' work and a busy machine do not count.
std::chrono::nanoseconds thread_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The time of the processor one decoding may still take.
class Deadline {
 public:
  explicit Deadline(std::chrono::nanoseconds allowed) : end_(thread_time() + allowed) {}
  bool passed() const { return thread_time() > end_; }

 private:
  std::chrono::nanoseconds end_;
};

// Pictures are handed to the decoders in small parts, so that the time is looked at often.
constexpr size_t kDecodeChunk = 16 * 1024;

// ---- JPEG, through libjpeg itself: it can be stopped between scans and rows, and it scales while
// it decodes (an eighth of the size costs a small part of the work).

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

struct JpegProgress {
  jpeg_progress_mgr manager;
  int max_scans;
  const Deadline* deadline;
};

[[noreturn]] void jpeg_failed(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }

// Warnings (a file cut short, a scan out of order) leave what was decoded; nothing is printed.
void jpeg_quiet(j_common_ptr, int) {}

// Called between the rows of every scan and of the output: a picture past its budget ends here.
void jpeg_progress(j_common_ptr cinfo) {
  auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
  auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompress->input_scan_number > progress->max_scans || progress->deadline->passed()) jpeg_failed(cinfo);
}

// The EXIF orientation (1 to 8) of a saved APP1 marker, 0 when it names none.
int exif_orientation(const jpeg_saved_marker_ptr marker) {
  for (auto m = marker; m != nullptr; m = m->next) {
    std::string_view data(reinterpret_cast<const char*>(m->data), m->data_length);
    if (m->marker != JPEG_APP0 + 1 || !data.starts_with(std::string_view("Exif\0\0", 6))) continue;
    std::string_view tiff = data.substr(6);
    if (tiff.size() < 8) return 0;
    bool little = tiff.starts_with("II");
    if (!little && !tiff.starts_with("MM")) return 0;
    auto number = [&](size_t at, size_t width) -> uint32_t {
      if (at + width > tiff.size()) return 0;
      uint32_t value = 0;
      for (size_t i = 0; i < width; ++i) {
        auto b = static_cast<unsigned char>(tiff[at + (little ? width - 1 - i : i)]);
        value = (value << 8) | b;
      }
      return value;
    };
    uint32_t directory = number(4, 4);
    uint32_t entries = number(directory, 2);
    for (uint32_t i = 0; i < entries; ++i) {
      size_t entry = directory + 2 + static_cast<size_t>(i) * 12;
      if (entry + 12 > tiff.size()) return 0;
      if (number(entry, 2) == 0x0112 && number(entry + 2, 2) == 3) {
        uint32_t value = number(entry + 8, 2);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
      }
    }
    return 0;
  }
  return 0;
}

// What the decoding makes, kept outside the frame that setjmp returns to twice.
struct JpegOutput {
  GdkPixbuf* image = nullptr;
  std::vector<JSAMPLE> row;  // a CMYK row before it becomes RGB
  int orientation = 0;
};

// Decodes the picture whose header `cinfo` has read into `out`; false when it does not decode.
bool read_jpeg(jpeg_decompress_struct& cinfo, JpegOutput& out) {
  if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
      static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height > kMaxPortraitSourcePixels) {
    return false;
  }
  out.orientation = exif_orientation(cinfo.marker_list);
  // The smallest of the decoder's own scales that still covers the portrait; the rest is scaled
  // after, smoothly.
  auto [wanted_width, wanted_height] =
      portrait_size(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
  cinfo.scale_num = 1;
  for (unsigned denom : {8u, 4u, 2u, 1u}) {
    cinfo.scale_denom = denom;
    jpeg_calc_output_dimensions(&cinfo);
    if (static_cast<int>(cinfo.output_width) >= wanted_width && static_cast<int>(cinfo.output_height) >= wanted_height)
      break;
  }
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
  if (!jpeg_start_decompress(&cinfo)) return false;
  int width = static_cast<int>(cinfo.output_width);
  int height = static_cast<int>(cinfo.output_height);
  out.image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, false, 8, width, height);
  if (out.image == nullptr) return false;
  guchar* pixels = gdk_pixbuf_get_pixels(out.image);
  int stride = gdk_pixbuf_get_rowstride(out.image);
  if (cmyk) out.row.resize(static_cast<size_t>(width) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    guchar* target = pixels + static_cast<size_t>(cinfo.output_scanline) * stride;
    JSAMPROW row = cmyk ? out.row.data() : target;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) return false;
    if (cmyk) {
      // Stored inverted, as the programs that write CMYK JPEGs store it.
      for (int x = 0; x < width; ++x) {
        const JSAMPLE* p = &out.row[static_cast<size_t>(x) * 4];
        target[x * 3] = static_cast<guchar>(p[0] * p[3] / 255);
        target[x * 3 + 1] = static_cast<guchar>(p[1] * p[3] / 255);
        target[x * 3 + 2] = static_cast<guchar>(p[2] * p[3] / 255);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// The decoder's errors, and a picture past its budget, return to the setjmp here.
bool decode_jpeg_into(std::string_view bytes, const PortraitBudget& budget, const Deadline& deadline, JpegOutput& out) {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jpeg_failed;
  errors.manager.emit_message = jpeg_quiet;
  JpegProgress progress{};
  progress.manager.progress_monitor = jpeg_progress;
  progress.max_scans = budget.max_jpeg_scans;
  progress.deadline = &deadline;
  volatile bool decoded = false;
  if (setjmp(errors.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress.manager;
    // A picture of the largest size coded progressively holds its coefficients whole while its
    // scans come in (about 100 MB for three colour planes); one that would need more is refused.
    cinfo.mem->max_memory_to_use = 160L * 1024 * 1024;
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    decoded = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && read_jpeg(cinfo, out);
  }
  jpeg_destroy_decompress(&cinfo);
  return decoded;
}

Owned decode_jpeg(std::string_view bytes, const PortraitBudget& budget, const Deadline& deadline) {
  JpegOutput out;
  bool decoded = decode_jpeg_into(bytes, budget, deadline, out);
  Owned image(out.image ? G_OBJECT(out.image) : nullptr);
  if (!decoded || !image) return nullptr;
  if (out.orientation <= 1) return image;
  gdk_pixbuf_set_option(pixbuf(image), "orientation", std::to_string(out.orientation).c_str());
  // A picture taken with the camera turned is stored sideways with a note saying so.
  return Owned(G_OBJECT(gdk_pixbuf_apply_embedded_orientation(pixbuf(image))));
}

// ---- PNG and GIF, through gdk-pixbuf's own decoder for the format.

struct LoadState {
  bool refused = false;
};

// Decides the decoded size as soon as the decoder knows the picture's: a size of nothing stops the
// decoder before it sets aside any room for the pixels.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* state = static_cast<LoadState*>(data);
  if (width <= 0 || height <= 0 ||
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kMaxPortraitSourcePixels) {
    state->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  auto [w, h] = portrait_size(width, height);
  gdk_pixbuf_loader_set_size(loader, w, h);
}

// PNG and GIF through their own decoder only (never one picked by content, which could be the SVG
// one); the first frame of an animation.
Owned decode_with_loader(const std::string& format, std::string_view bytes, const Deadline& deadline) {
  GError* error = nullptr;
  Owned loader(G_OBJECT(gdk_pixbuf_loader_new_with_type(format.c_str(), &error)));
  if (!loader) {
    g_clear_error(&error);
    return nullptr;
  }
  auto* pixbuf_loader = GDK_PIXBUF_LOADER(loader.get());
  LoadState state;
  g_signal_connect(pixbuf_loader, "size-prepared", G_CALLBACK(on_size_prepared), &state);
  bool written = true;
  for (size_t at = 0; at < bytes.size() && written && !state.refused; at += kDecodeChunk) {
    size_t count = std::min(kDecodeChunk, bytes.size() - at);
    written = gdk_pixbuf_loader_write(pixbuf_loader, reinterpret_cast<const guchar*>(bytes.data() + at), count, &error);
    g_clear_error(&error);
    if (deadline.passed()) state.refused = true;
  }
  bool closed = gdk_pixbuf_loader_close(pixbuf_loader, &error);
  g_clear_error(&error);
  if (!written || !closed || state.refused) return nullptr;
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(pixbuf_loader);
  if (!image) return nullptr;
  return Owned(G_OBJECT(gdk_pixbuf_apply_embedded_orientation(image)));
}

// ---- WebP: gdk-pixbuf has no decoder for it here; libwebp scales while it decodes.
Owned decode_webp(std::string_view bytes, const Deadline& deadline) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return nullptr;
  auto data = reinterpret_cast<const uint8_t*>(bytes.data());
  if (WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK) return nullptr;
  const auto& input = config.input;
  if (input.has_animation || input.width <= 0 || input.height <= 0 ||
      static_cast<uint64_t>(input.width) * static_cast<uint64_t>(input.height) > kMaxPortraitSourcePixels) {
    return nullptr;
  }
  auto [w, h] = portrait_size(input.width, input.height);
  config.options.use_scaling = w != input.width || h != input.height;
  config.options.scaled_width = w;
  config.options.scaled_height = h;
  bool alpha = input.has_alpha;
  config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
  WebPIDecoder* decoder = WebPIDecode(nullptr, 0, &config);
  if (decoder == nullptr) return nullptr;
  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (size_t at = 0; at < bytes.size() && status == VP8_STATUS_SUSPENDED && !deadline.passed(); at += kDecodeChunk)
    status = WebPIAppend(decoder, data + at, std::min(kDecodeChunk, bytes.size() - at));
  WebPIDelete(decoder);
  Owned image;
  if (status == VP8_STATUS_OK) image = Owned(G_OBJECT(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h)));
  if (image) {
    const auto& rgba = config.output.u.RGBA;
    int row_bytes = w * (alpha ? 4 : 3);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf(image));
    int stride = gdk_pixbuf_get_rowstride(pixbuf(image));
    for (int y = 0; y < h; ++y)
      std::memcpy(pixels + static_cast<size_t>(y) * stride, rgba.rgba + static_cast<size_t>(y) * rgba.stride,
                  row_bytes);
  }
  WebPFreeDecBuffer(&config.output);
  return image;
}

}  // namespace

std::optional<PictureHeader> read_picture_header(std::string_view bytes) {
  if (bytes.size() >= 24 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8) &&
      bytes.substr(12, 4) == "IHDR") {
    return sized("png", big_endian(bytes, 16, 4), big_endian(bytes, 20, 4));
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return jpeg_header(bytes);
  if (bytes.size() >= 10 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) {
    return sized("gif", little_endian16(bytes, 6), little_endian16(bytes, 8));
  }
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height)) {
      return std::nullopt;
    }
    return sized("webp", static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  }
  return std::nullopt;
}

std::optional<std::string> portrait_data_url(std::string_view bytes, const PortraitBudget& budget) {
  auto header = read_picture_header(bytes);
  if (!header || static_cast<uint64_t>(header->width) * header->height > kMaxPortraitSourcePixels) {
    return std::nullopt;
  }
  Deadline deadline(budget.processor_time);
  Owned image = header->format == "webp"   ? decode_webp(bytes, deadline)
                : header->format == "jpeg" ? decode_jpeg(bytes, budget, deadline)
                                           : decode_with_loader(header->format, bytes, deadline);
  if (!image) return std::nullopt;
  // The decoders' own scaling stops at a size near the portrait's (or is ignored): the rest is done here.
  int width = gdk_pixbuf_get_width(pixbuf(image));
  int height = gdk_pixbuf_get_height(pixbuf(image));
  if (auto [w, h] = portrait_size(width, height); w != width || h != height) {
    image = Owned(G_OBJECT(gdk_pixbuf_scale_simple(pixbuf(image), w, h, GDK_INTERP_BILINEAR)));
    if (!image) return std::nullopt;
  }
  // Photographs stay photographs; drawings, and anything with transparency, stay lossless.
  bool photo = (header->format == "jpeg" || header->format == "webp") && !gdk_pixbuf_get_has_alpha(pixbuf(image));
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  bool saved = photo
                   ? gdk_pixbuf_save_to_buffer(pixbuf(image), &buffer, &size, "jpeg", &error, "quality", "85", nullptr)
                   : gdk_pixbuf_save_to_buffer(pixbuf(image), &buffer, &size, "png", &error, nullptr);
  g_clear_error(&error);
  if (!saved) {
    g_free(buffer);
    return std::nullopt;
  }
  std::string url = std::string("data:") + (photo ? "image/jpeg" : "image/png") + ";base64," +
                    base64_encode(std::string_view(buffer, size));
  g_free(buffer);
  return url;
}

}  // namespace db
