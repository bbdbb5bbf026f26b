#pragma once
// Internal to the shell's answer code (the part layout and the rebuilding of streamed answers).

#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

namespace shell {

// Reads JSON text just far enough to find where its values begin and end. It trusts its input to be
// well-formed (it is our own writers' output) but never reads out of bounds: anything unexpected
// ends the scan with false, and the answer then travels uncut (or, rebuilt, is refused).
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t at() const { return at_; }
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return done() ? '\0' : text_[at_]; }
  void step() { ++at_; }

  void skip_space() {
    while (!done() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) ++at_;
  }

  // Past the closing quote of the string that starts here.
  bool skip_string() {
    if (peek() != '"') return false;
    std::size_t from = at_ + 1;
    for (;;) {
      auto* quote = static_cast<const char*>(std::memchr(text_.data() + from, '"', text_.size() - from));
      if (!quote) return false;
      std::size_t end = static_cast<std::size_t>(quote - text_.data());
      std::size_t slashes = 0;
      while (end - slashes > at_ + 1 && text_[end - slashes - 1] == '\\') ++slashes;
      from = end + 1;
      if (slashes % 2 == 0) break;
    }
    at_ = from;
    return true;
  }

  // Past the value that starts here, however deeply nested.
  bool skip_value() {
    std::size_t depth = 0;
    do {
      skip_space();
      switch (peek()) {
        case '"':
          if (!skip_string()) return false;
          break;
        case '[':
        case '{':
          ++depth;
          ++at_;
          break;
        case ']':
        case '}':
          if (depth == 0) return false;
          --depth;
          ++at_;
          break;
        case ',':
        case ':':
          if (depth == 0) return false;
          ++at_;
          break;
        case '\0': return false;
        default: {
          std::size_t start = at_;
          while (!done() && std::string_view(",:]}[{\" \n\r\t").find(text_[at_]) == std::string_view::npos) ++at_;
          if (at_ == start) return false;
        }
      }
    } while (depth > 0);
    return true;
  }

  // Past the list that starts here; its items, in runs of about `part_size` bytes cut between
  // items, go to `runs` (one empty run for an empty list).
  bool scan_list(std::size_t part_size, std::vector<std::string_view>& runs) {
    if (peek() != '[') return false;
    ++at_;
    skip_space();
    std::size_t run = at_;
    if (peek() == ']') {
      ++at_;
      runs.emplace_back();
      return true;
    }
    for (;;) {
      if (!skip_value()) return false;
      skip_space();
      if (peek() == ']') {
        runs.push_back(text_.substr(run, at_ - run));
        ++at_;
        return true;
      }
      if (peek() != ',') return false;
      if (at_ - run >= part_size) {
        runs.push_back(text_.substr(run, at_ - run));
        run = at_ + 1;
      }
      ++at_;
    }
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace shell
