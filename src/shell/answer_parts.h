#pragma once
// How a large answer is cut into parts for the page, and each part's text as the page receives it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// Answers from this size on are not written into the reply message whole: they wait in parts
// under a token and the page takes the parts one call at a time, a few at once, parsing each as it
// arrives while the next ones are on their way.
inline constexpr std::size_t kFetchedAnswerSize = 256 * 1024;

// Parts travel as text in the reply of a call of their own, which crosses to the page in one
// message. WebKit carries a response of our scheme (or of a loopback HTTP server) in 8 KiB
// pieces, each moved across processes on its own, which holds it to about a tenth of that speed,
// even compressed. Smaller parts overlap carrying and parsing more finely, larger ones cost fewer
// calls. Every part passes through the main thread, where one of under about 1.5 MB was made into
// a script value (as parts then were) three to four times as fast per byte as a larger one;
// streamed runs, which come to about this size and now and then to four times as much, are mostly
// under it at this size.
// On a 100,000-person tree the core then opened in 1.1-1.5 s instead of 1.3-1.8 s, and the place
// queue came whole in 1.4-2.2 s instead of 1.6-2.9 s; half this size opened sooner still but
// brought the queue later.
inline constexpr std::size_t kAnswerPartSize = 1024 * 1024;
inline constexpr std::size_t kMaxAnswerParts = 1024;

// The call by which the page script takes one part of a waiting answer: args {token, part}. It is
// answered with the part's text, or an empty text for a token or part that is not (or no longer)
// there.
inline constexpr std::string_view kAnswerPartCommand = "__answer_part";

// One part of a waiting answer: a stretch of a text that the answer's parts share, which lives as
// long as any of them does.
struct AnswerPart {
  std::shared_ptr<const std::string> text;
  std::size_t offset = 0;
  std::size_t size = 0;
  bool items = false;  // a run of a list's items, which the page receives as a list of its own
  bool page = false;   // already the page's text: the whole of `text`, as it stands
  std::string_view view() const { return std::string_view(*text).substr(offset, size); }
};

// The part's text as the page receives it: a run of items in brackets, and in ASCII only, every
// other character written as a JSON escape (which JSON.parse reads back as the same character).
// The page's string then takes one byte a character, not two, on its way and in the parser; bytes
// that are not UTF-8 become U+FFFD, as a decoder of the whole text would make them.
std::string page_text(const AnswerPart& part);

// A large answer as the page receives it. A list never travels as one text: its items are cut into
// parts between items (the page parses each part as a list of its own), so that the page never
// holds the whole answer as one string (an engine's strings end at 2^31 characters) and can parse a
// part while it takes the next. The answer is either
//  - a list (`root_list`): all parts are its items, in order;
//  - or a skeleton, in the first `head` parts, which the page joins and parses; in it, each of the
//    `lists` (lists that are members of the top-level object) stands empty, and its items follow in
//    the given number of parts, in order.
struct PackedAnswer {
  struct List {
    std::string key;  // the member's name as the JSON text writes it, quotes included
    std::size_t parts = 0;
  };
  std::vector<AnswerPart> parts;
  bool root_list = false;
  std::size_t head = 0;
  std::vector<List> lists;
};

// The reply that tells the page to take its answer of `parts` parts, laid out as `answer` says,
// under this token.
std::string fetch_reply_text(std::string_view token, std::size_t parts, const PackedAnswer& answer);

// The answer text cut into parts of about `part_size` bytes (at most kMaxAnswerParts): between the
// items of a list as laid out above, else never inside a UTF-8 sequence. The parts share the text,
// uncopied, but for an object's small skeleton.
PackedAnswer pack_answer(std::string&& text, std::size_t part_size = kAnswerPartSize);

// The page's text of answer text as page_text writes a part's, without brackets, appended to `out`.
void append_page_text(std::string& out, std::string_view text);

// A part already made into the page's text, as it stands (what page_text gives for it).
AnswerPart ready_part(std::string&& page_text);

}  // namespace shell
