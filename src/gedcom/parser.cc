#include "gedcom/parser.h"

#include <algorithm>
#include <future>
#include <iterator>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "base/huge_pages.h"
#include "base/text.h"
#include "gedcom/completion.h"
#include "gedcom/line_pass.h"
#include "gedcom/reader.h"

namespace gedcom {
namespace {

using std::string_view;

// The refusal of a line without a level, with where the line is and how it begins, so that the
// file can be mended: "Malformed GEDCOM level at line 4213: “<p>Born in the village of…”".
std::string malformed_level_message(string_view text, size_t at) {
  const size_t number =
      static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<ptrdiff_t>(at), '\n')) + 1;
  size_t end = text.find('\n', at);
  string_view line = text.substr(at, end == string_view::npos ? string_view::npos : end - at);
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string message = "Malformed GEDCOM level at line " + std::to_string(number) + ": ";
  if (line.empty()) return message + "an empty line";
  constexpr size_t kShown = 40;
  std::string start(line);
  const bool cut = base::clip_text(start, kShown);
  // A cut between words shows its ellipsis against the last word, not after a space.
  if (cut) {
    while (!start.empty() && (start.back() == ' ' || start.back() == '\t')) start.pop_back();
  }
  return message + "\u201c" + start + (cut ? "\u2026" : "") + "\u201d";
}

}  // namespace

Result<Parsed> parse_text(std::string_view text, std::vector<std::string> warnings, const std::string& path) {
  // A part of a few MB is worth a thread of its own; a few threads only, since the program answers
  // other commands meanwhile and the machine may be busy.
  constexpr size_t kLeastPerPart = size_t{4} << 20;
  constexpr size_t kMostParts = 4;
  const size_t cores = std::max<size_t>(std::thread::hardware_concurrency(), 1);
  const size_t parts = std::clamp<size_t>(text.size() / kLeastPerPart, 1, std::min(cores, kMostParts));
  return parse_text_in_parts(text, std::move(warnings), path, parts);
}

Result<Parsed> parse_text_in_parts(std::string_view text, std::vector<std::string> warnings, const std::string& path,
                                   size_t parts) {
  // Records are independent of one another until completion, so the text is cut at record starts
  // ("0 " at the start of a line) and each part is read by a pass of its own.
  std::vector<size_t> bounds{0};
  for (size_t k = 1; k < parts; ++k) {
    const size_t target = std::max(text.size() * k / parts, bounds.back() + 1);
    if (target >= text.size()) break;
    const size_t found = text.find("\n0 ", target - 1);
    if (found == string_view::npos) break;
    bounds.push_back(found + 1);
  }
  bounds.push_back(text.size());

  std::vector<Part> read(bounds.size() - 1);
  auto read_part = [&](size_t k) {
    parse_part(text.substr(bounds[k], bounds[k + 1] - bounds[k]), k + 2 == bounds.size(), read[k]);
  };
  std::vector<std::future<void>> others;
  size_t here = read.size();  // parts from here on that found no thread are read on this one
  for (size_t k = 1; k < read.size(); ++k) {
    try {
      others.push_back(std::async(std::launch::async, read_part, k));
    } catch (const std::system_error&) {
      here = k;
      break;
    }
  }
  read_part(0);
  for (size_t k = here; k < read.size(); ++k) read_part(k);
  for (auto& other : others) other.get();

  // The first malformed line of the text, found before the parts are joined (the first part that
  // met one holds it).
  std::optional<size_t> malformed_at;
  for (size_t k = 0; k < read.size() && !malformed_at; ++k) {
    if (read[k].malformed) malformed_at = bounds[k] + read[k].malformed_at;
  }

  Part& whole = read.front();
  size_t people = 0;
  size_t families = 0;
  for (const Part& part : read) {
    people += part.parsed.people.size();
    families += part.parsed.families.size();
  }
  whole.parsed.people.reserve(people);
  whole.parsed.families.reserve(families);
  base::advise_huge_pages(whole.parsed.people);
  base::advise_huge_pages(whole.parsed.families);
  for (size_t k = 1; k < read.size(); ++k) join_part(whole, std::move(read[k]));
  if (!whole.head || !whole.trailer) return fail("Not a complete GEDCOM: HEAD or TRLR is missing");
  if (malformed_at) return fail(malformed_level_message(text, *malformed_at));
  whole.parsed.warnings.insert(whole.parsed.warnings.begin(), std::make_move_iterator(warnings.begin()),
                               std::make_move_iterator(warnings.end()));
  return complete_parsed(std::move(whole.parsed), whole.unsupported, path, std::max<size_t>(parts, 1));
}

Result<Parsed> parse(const std::string& path) {
  auto bytes = read_gedcom(path);
  if (!bytes) return fail(bytes.error());
  std::vector<std::string> warnings;
  std::string text = decode_text(std::move(*bytes), warnings);
  return parse_text(text, std::move(warnings), path);
}

}  // namespace gedcom
