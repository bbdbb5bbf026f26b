#include "db/pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>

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

// PNG, JPEG and GIF through their own decoder only (never one picked by content, which could be the
// SVG one); the first frame of an animation.
Owned decode_with_loader(const std::string& format, std::string_view bytes) {
  GError* error = nullptr;
  Owned loader(G_OBJECT(gdk_pixbuf_loader_new_with_type(format.c_str(), &error)));
  if (!loader) {
    g_clear_error(&error);
    return nullptr;
  }
  auto* pixbuf_loader = GDK_PIXBUF_LOADER(loader.get());
  LoadState state;
  g_signal_connect(pixbuf_loader, "size-prepared", G_CALLBACK(on_size_prepared), &state);
  constexpr size_t kChunk = 64 * 1024;
  bool written = true;
  for (size_t at = 0; at < bytes.size() && written && !state.refused; at += kChunk) {
    size_t count = std::min(kChunk, bytes.size() - at);
    written = gdk_pixbuf_loader_write(pixbuf_loader, reinterpret_cast<const guchar*>(bytes.data() + at), count, &error);
    g_clear_error(&error);
  }
  bool closed = gdk_pixbuf_loader_close(pixbuf_loader, &error);
  g_clear_error(&error);
  if (!written || !closed || state.refused) return nullptr;
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(pixbuf_loader);
  if (!image) return nullptr;
  // A picture taken with the camera turned is stored sideways with a note saying so.
  return Owned(G_OBJECT(gdk_pixbuf_apply_embedded_orientation(image)));
}

// WebP has no decoder in gdk-pixbuf here; libwebp scales while it decodes.
Owned decode_webp(std::string_view bytes) {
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
  if (WebPDecode(data, bytes.size(), &config) != VP8_STATUS_OK) return nullptr;
  Owned image(G_OBJECT(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h)));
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

std::optional<std::string> portrait_data_url(std::string_view bytes) {
  auto header = read_picture_header(bytes);
  if (!header || static_cast<uint64_t>(header->width) * header->height > kMaxPortraitSourcePixels) {
    return std::nullopt;
  }
  Owned image = header->format == "webp" ? decode_webp(bytes) : decode_with_loader(header->format, bytes);
  if (!image) return std::nullopt;
  // A decoder that ignored the asked size still yields no more than a portrait.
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
