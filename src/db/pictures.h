#pragma once
// Small bounded pictures made from attached files, for the tree view's portraits.
//
// A picture file of a few kilobytes can claim a size of many thousand pixels on each side, and the
// page would decode it at full size (a gigabyte and more); an SVG can expand without limit. So the
// page never gets the file itself: its header is read first, anything but a raster picture of a
// bounded size is refused, and what remains is decoded at (or scaled down to) portrait size and
// encoded anew.
//
// Its pixels are not the only cost of a picture: a progressive JPEG is coded in scans, each a pass
// over the whole picture, and nothing before its data says how many it has. A file of 142 KB with
// 2,080 scans took 23 s of a core to decode. So each decoding is held to a number of scans and to a
// time of the processor, and a picture that needs more is no portrait.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db {

// The most pixels a picture may claim for a portrait to be made of it (4096 × 4096): what the
// decoding may hold at once stays under about 64 MB.
inline constexpr uint64_t kMaxPortraitSourcePixels = 4096ull * 4096ull;

// The longest side of a portrait, in pixels; a smaller picture keeps its size.
inline constexpr int kPortraitEdge = 480;

// The most scans of a progressive JPEG that is made a portrait. Cameras, scanners and the usual
// encoders write ten or fewer.
inline constexpr int kMaxPortraitJpegScans = 50;

// The most processor time that making one portrait may take. An ordinary picture of the largest
// size takes a small part of it.
inline constexpr std::chrono::milliseconds kPortraitDecodeTime{1000};

// What one decoding may cost; the tests make it smaller.
struct PortraitBudget {
  int max_jpeg_scans = kMaxPortraitJpegScans;
  std::chrono::nanoseconds processor_time = kPortraitDecodeTime;
};

// What a picture file's own header says: its format ("png", "jpeg", "gif" or "webp") and size.
struct PictureHeader {
  std::string format;
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PictureHeader&) const = default;
};

// The header of a PNG, JPEG, GIF or WebP file, found by the file's signature, not its name.
// Nothing for any other content (SVG and other vector or text formats included) and for a header
// that is cut short or names a zero size.
std::optional<PictureHeader> read_picture_header(std::string_view bytes);

// A portrait of the picture as a data URL: "data:image/jpeg;base64,…" for a JPEG or a WebP without
// transparency, "data:image/png;base64,…" for the rest (a GIF gives its first frame); at most kPortraitEdge pixels on
// its longer side, turned upright as its EXIF orientation asks. Nothing when the header is unreadable, claims more than
// kMaxPortraitSourcePixels, the picture does not decode, or decoding it would cost more than the budget (its scans,
// or the time of the thread that decodes it).
std::optional<std::string> portrait_data_url(std::string_view bytes, const PortraitBudget& budget = {});

}  // namespace db
