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

// Some programs cut a long value into CONC lines by bytes, not by letters, so a letter of two to
// four bytes can end one line and go on at the start of the next. Its first bytes are moved onto the
// continuation line, where they meet the rest of the letter again, as the joined value has it.
std::string mend_cut_letters(std::string_view bytes) {
  auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  auto is_rest = [&](size_t i) { return i < bytes.size() && (at(i) & 0xC0) == 0x80; };
  std::string out;
  out.reserve(bytes.size());
  size_t from = 0;  // bytes before this are in out
  size_t line = 0;
  while (line < bytes.size()) {
    const size_t newline = bytes.find('\n', line);
    if (newline == std::string_view::npos) break;
    const size_t end = newline > line && bytes[newline - 1] == '\r' ? newline - 1 : newline;
    // The last letter's first byte, at most three bytes back.
    size_t lead = end;
    while (lead > line && end - lead < 4 && is_rest(lead - 1)) --lead;
    size_t cut = lead > line ? lead - 1 : end;
    const unsigned char first = cut < end ? at(cut) : 0;
    const size_t length = first >= 0xF0 && first <= 0xF4 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 0;
    const size_t have = end - cut;
    if (length > have && cut >= from) {
      // The next line must be "<level> CONC " followed by the letter's missing bytes.
      size_t value = newline + 1;
      while (value < bytes.size() && bytes[value] == ' ') ++value;
      const size_t digits = value;
      while (value < bytes.size() && bytes[value] >= '0' && bytes[value] <= '9') ++value;
      const bool conc = value > digits && bytes.substr(value, 6) == " CONC ";
      bool rest = conc;
      for (size_t k = 0; rest && k < length - have; ++k) rest = is_rest(value + 6 + k);
      if (rest) {
        out.append(bytes.substr(from, cut - from));
        out.append(bytes.substr(end, value + 6 - end));
        out.append(bytes.substr(cut, have));
        from = value + 6;
      }
    }
    line = newline + 1;
  }
  out.append(bytes.substr(from));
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
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  size_t skip = 0;
  while (std::string_view(bytes).substr(skip, 3) == kBom) skip += 3;
  if (skip > 0) bytes.erase(0, skip);
  if (base::is_valid_utf8(bytes)) return bytes;
  std::string mended = mend_cut_letters(bytes);
  if (base::is_valid_utf8(mended)) return mended;
  // Letters that are UTF-8 stay so; only the bytes that are not are read as Latin-1, so one stray
  // byte does not turn every accented name of a UTF-8 file into two wrong letters.
  warnings.push_back(
      "Non-UTF-8 characters were decoded as Latin-1. ANSEL and legacy encodings may need manual correction; "
      "the original file is preserved.");
  std::string out;
  out.reserve(mended.size() + mended.size() / 8);
  std::string_view rest = mended;
  while (!rest.empty()) {
    size_t length = 1;
    const auto byte = static_cast<unsigned char>(rest.front());
    if (byte < 0x80 || base::decode_utf8(rest, length)) {
      out.append(rest.substr(0, length));
    } else {
      length = 1;
      base::append_utf8(out, byte);
    }
    rest.remove_prefix(length);
  }
  return out;
}

}  // namespace gedcom
