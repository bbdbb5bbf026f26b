#include "gedcom/reader.h"

#include "base/text.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>

#include "base/huge_pages.h"
#include "base/local_files.h"
#include "gedcom/archive.h"

namespace gedcom {
namespace {

std::string too_large(uint64_t limit) { return "GEDCOM exceeds the " + limit_text(limit) + " import limit"; }

// Reads at most limit + 1 bytes: enough to know the file is too large without reading all of it.
Result<std::string> read_plain(const std::string& path, uint64_t limit) {
  auto file = base::open_local_file(path);
  if (!file) return fail(file.error());
  std::string bytes;
  // The file's present size (up to just past the limit) is read straight into its room, which is
  // neither cleared first nor touched page by page; a file that grows meanwhile is read on below.
  Status read_whole;
  bytes.resize_and_overwrite(static_cast<size_t>(std::min<uint64_t>(file->size(), limit + 1)),
                             [&](char* data, size_t room) {
                               base::advise_huge_pages(data, room);
                               size_t at = 0;
                               while (at < room) {
                                 auto got = file->read(data + at, std::min(base::kCopyChunk, room - at));
                                 if (!got) {
                                   read_whole = fail(got.error());
                                   break;
                                 }
                                 if (*got == 0) break;
                                 at += *got;
                               }
                               return at;
                             });
  if (!read_whole) return fail(read_whole.error());
  // Whether there is more is asked on the side, so that the text is not moved to a larger room when
  // there is not (which a probe into the text itself would do). A file that grew is read on to just
  // past the limit.
  char probe[4096];
  while (bytes.size() <= limit) {
    auto more = file->read(probe, std::min<uint64_t>(sizeof probe, limit + 1 - bytes.size()));
    if (!more) return fail(more.error());
    if (*more == 0) return bytes;
    bytes.append(probe, *more);
  }
  return bytes;
}

bool ends_with_ged_lowercased(const std::string& name) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(name).toLower().toUTF8String(lowered);
  return lowered.size() >= 4 && lowered.compare(lowered.size() - 4, 4, ".ged") == 0;
}

Result<std::string> read_zipped(const std::string& path, uint64_t limit) {
  auto archive = Archive::open(path);
  if (!archive) return fail(archive.error());
  for (uint64_t index = 0; index < archive->size(); ++index) {
    // Every entry up to the GEDCOM one must open: an encrypted or unsupported entry ends the read.
    auto entry = archive->open_entry(index);
    if (!entry) return fail(entry.error());
    auto name = archive->name(index);
    if (!name) return fail(name.error());
    if (!ends_with_ged_lowercased(*name)) continue;
    auto declared = archive->declared_size(index);
    if (!declared) return fail(declared.error());
    if (*declared > limit) return fail(too_large(limit));
    return read_entry(entry->get(), limit, *declared);
  }
  return fail("ZIP contains no GEDCOM file");
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  size_t units = bytes.size() / 2;  // an odd last byte is dropped
  auto unit = [&](size_t i) -> char16_t {
    auto a = static_cast<unsigned char>(bytes[2 * i]);
    auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return little_endian ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
  };
  for (size_t i = 0; i < units; ++i) {
    char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        base::append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      base::append_utf8(out, 0xFFFD);
    } else {
      base::append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace

Result<std::string> read_gedcom(const std::string& path, uint64_t limit) {
  auto bytes = has_zip_extension(path) ? read_zipped(path, limit) : read_plain(path, limit);
  if (!bytes) return bytes;
  if (bytes->size() > limit) return fail(too_large(limit));
  return bytes;
}

std::string decode_text(std::string bytes, std::vector<std::string>& warnings) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    warnings.push_back("UTF-16LE GEDCOM decoded; review names and places after import.");
    return decode_utf16(std::string_view(bytes).substr(2), true);
  }
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
      static_cast<unsigned char>(bytes[1]) == 0xFF) {
    warnings.push_back("UTF-16BE GEDCOM decoded; review names and places after import.");
    return decode_utf16(std::string_view(bytes).substr(2), false);
  }
  if (base::is_valid_utf8(bytes)) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    size_t skip = 0;
    while (std::string_view(bytes).substr(skip, 3) == kBom) skip += 3;
    if (skip > 0) bytes.erase(0, skip);
    return bytes;
  }
  warnings.push_back(
      "Non-UTF-8 characters were decoded as Latin-1. ANSEL and legacy encodings may need manual correction; "
      "the original file is preserved.");
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) base::append_utf8(out, static_cast<unsigned char>(ch));
  return out;
}

}  // namespace gedcom
