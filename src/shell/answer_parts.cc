/*
 * Cuts an answer's JSON text into parts the page can fetch and parse one at a time, and writes
 * each part as ASCII-only text. pack_answer first asks lay_out whether the text is a list, or an
 * object with at least one large list member. If it is neither, the whole text is cut at character
 * boundaries by part_bounds. Otherwise each list's item runs become parts that share the original
 * text. Any skeleton parts come first and are counted in `head`, and fetch_reply_text tells the
 * page that layout. page_text then turns each part into its travelling form, bracketing item runs
 * and escaping every non-ASCII character.
 */
#include "shell/answer_parts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "base/text.h"
#include "shell/json_scanner.h"

namespace shell {

std::string fetch_reply_text(std::string_view token, std::size_t parts, const PackedAnswer& answer) {
  std::string text = R"({"ok":true,"fetch":")" + std::string(token) + R"(","parts":)" + std::to_string(parts);
  // Without a layout, neither `list` nor `head` is written, and the page joins all `parts` as one
  // text. Keys are written as they stand because each one already carries its quotes.
  if (answer.root_list) {
    text += R"(,"list":true)";
  } else if (!answer.lists.empty()) {
    text += R"(,"head":)" + std::to_string(answer.head) + R"(,"lists":[)";
    for (std::size_t i = 0; i < answer.lists.size(); ++i) {
      if (i > 0) text += ',';
      text += '[' + answer.lists[i].key + ',' + std::to_string(answer.lists[i].parts) + ']';
    }
    text += ']';
  }
  text += '}';
  return text;
}

namespace {

// Where the parts of a text begin and end: each part decodes on its own, since a cut falls only
// before a byte that starts a character.
std::vector<std::size_t> part_bounds(std::string_view text, std::size_t part_size) {
  // Takes the ceiling of size over part size, but at least one, so an empty text still gives one
  // empty part. For example, 10 bytes with parts of 4 gives 3 parts and bounds {0,3,6,10}.
  std::size_t parts = std::max<std::size_t>((text.size() + part_size - 1) / part_size, 1);
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < parts; ++i) {
    // Each cut moves forward past UTF-8 continuation bytes. A cut that lands on the previous bound
    // or on the end is dropped, so no part is empty unless the text is.
    std::size_t cut = std::max(bounds.back(), text.size() * i / parts);
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    if (cut > bounds.back() && cut < text.size()) bounds.push_back(cut);
  }
  bounds.push_back(text.size());
  return bounds;
}

// How an answer's text is cut, before compression: the skeleton's text (or the whole text when it
// is not cut), and the runs of each list's items.
struct Layout {
  bool root_list = false;
  std::string skeleton;
  struct List {
    std::string key;
    std::vector<std::string_view> runs;
  };
  std::vector<List> lists;
};

// Members smaller than this stay in the skeleton: fetching them apart would gain nothing.
constexpr std::size_t kSmallestCutList = 64 * 1024;

// Gives no layout when nothing would be gained by cutting or the text cannot be read, which
// includes an empty object, an object with no list of at least kSmallestCutList bytes, and
// trailing text. pack_answer then cuts the text whole.
std::optional<Layout> lay_out(std::string_view text, std::size_t part_size) {
  Scanner scan(text);
  scan.skip_space();
  Layout layout;
  if (scan.peek() == '[') {
    layout.root_list = true;
    layout.lists.emplace_back();
    if (!scan.scan_list(part_size, layout.lists.back().runs)) return std::nullopt;
  } else if (scan.peek() == '{') {
    // Lists one level down: the members of the top-level object. The page finds each one by its
    // name, so names must be plain and distinct.
    std::vector<std::string_view> keys;
    layout.skeleton += '{';
    scan.step();
    scan.skip_space();
    if (scan.peek() == '}') return std::nullopt;
    for (;;) {
      scan.skip_space();
      // The key's view includes its quotes, because it starts before skip_string consumes the
      // opening quote.
      std::size_t key_start = scan.at();
      if (!scan.skip_string()) return std::nullopt;
      std::string_view key = text.substr(key_start, scan.at() - key_start);
      if (key.find('\\') != std::string_view::npos || key == R"("__proto__")" ||
          std::find(keys.begin(), keys.end(), key) != keys.end()) {
        return std::nullopt;
      }
      keys.push_back(key);
      scan.skip_space();
      if (scan.peek() != ':') return std::nullopt;
      scan.step();
      scan.skip_space();
      std::size_t value_start = scan.at();
      bool cut = false;
      if (scan.peek() == '[') {
        Layout::List list{std::string(key), {}};
        if (!scan.scan_list(part_size, list.runs)) return std::nullopt;
        if (scan.at() - value_start >= kSmallestCutList) {
          layout.lists.push_back(std::move(list));
          cut = true;
        }
      } else if (!scan.skip_value()) {
        return std::nullopt;
      }
      // The skeleton keeps no whitespace between tokens, and a cut list stands as "[]" so the page
      // can fill it from its parts.
      layout.skeleton += key;
      layout.skeleton += ':';
      if (cut)
        layout.skeleton += "[]";
      else
        layout.skeleton += text.substr(value_start, scan.at() - value_start);
      scan.skip_space();
      if (scan.peek() == '}') break;
      if (scan.peek() != ',') return std::nullopt;
      layout.skeleton += ',';
      scan.step();
    }
    scan.step();
    layout.skeleton += '}';
    if (layout.lists.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  scan.skip_space();
  if (!scan.done()) return std::nullopt;
  return layout;
}

}  // namespace

PackedAnswer pack_answer(std::string&& text, std::size_t part_size) {
  auto owned = std::make_shared<const std::string>(std::move(text));
  // However large the answer, the page takes a bounded number of parts.
  part_size = std::max({part_size, owned->size() / (kMaxAnswerParts / 2) + 1, std::size_t{1}});
  auto layout = lay_out(*owned, part_size);
  PackedAnswer packed;
  auto part_of = [&](const std::shared_ptr<const std::string>& whole, std::string_view piece) {
    return AnswerPart{whole, static_cast<std::size_t>(piece.data() - whole->data()), piece.size()};
  };
  if (!layout || !layout->root_list) {
    // Only an object's skeleton is copied into a text of its own. Without a layout, the parts
    // share the answer itself.
    auto skeleton = layout ? std::make_shared<const std::string>(std::move(layout->skeleton)) : owned;
    auto bounds = part_bounds(*skeleton, part_size);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
      packed.parts.push_back(AnswerPart{skeleton, bounds[i], bounds[i + 1] - bounds[i]});
    }
    // For a root list, `head` stays 0 because every part is items.
    packed.head = packed.parts.size();
  }
  if (layout) {
    packed.root_list = layout->root_list;
    for (auto& list : layout->lists) {
      for (auto run : list.runs) {
        // An empty run is tied to offset 0, since its data pointer need not point into the owned
        // text.
        packed.parts.push_back(run.empty() ? AnswerPart{owned, 0, 0} : part_of(owned, run));
        packed.parts.back().items = true;
      }
      if (!packed.root_list) packed.lists.push_back({std::move(list.key), list.runs.size()});
    }
  }
  return packed;
}

namespace {

void escape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buffer[6] = {'\\',           'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15],
                    kHex[unit & 15]};
  out.append(buffer, 6);
}

}  // namespace

void append_page_text(std::string& out, std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Runs of ASCII, most of any answer, are copied eight bytes at a time.
    std::size_t run = at;
    while (run + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + run, 8);
      // Any byte with its high bit set ends the fast run, and the byte loop below then finds
      // exactly where.
      if (word & 0x8080808080808080ull) break;
      run += 8;
    }
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    out.append(text.data() + at, run - at);
    at = run;
    if (at == text.size()) break;
    std::size_t length = 1;
    auto point = base::decode_utf8(text.substr(at), length);
    // An invalid byte becomes U+FFFD, and decoding resumes at the next byte.
    if (!point) {
      escape(out, 0xFFFD);
      at += 1;
    } else if (*point > 0xFFFF) {
      escape(out, 0xD800 + ((*point - 0x10000) >> 10));
      escape(out, 0xDC00 + ((*point - 0x10000) & 0x3FF));
      at += length;
    } else {
      escape(out, *point);
      at += length;
    }
  }
}

std::string page_text(const AnswerPart& part) {
  if (part.page) return *part.text;
  std::string_view text = part.view();
  std::string out;
  // Reserves room for the brackets plus a rough margin for escapes.
  out.reserve(text.size() + 2 + text.size() / 64);
  if (part.items) out += '[';
  append_page_text(out, text);
  if (part.items) out += ']';
  return out;
}

AnswerPart ready_part(std::string&& page_text) {
  auto text = std::make_shared<const std::string>(std::move(page_text));
  std::size_t size = text->size();
  // The part is marked `page` and not `items`, so page_text returns it unchanged and adds no
  // brackets.
  return AnswerPart{std::move(text), 0, size, false, true};
}

}  // namespace shell
