#pragma once
// The issue list of one tree in its final order, each issue kept as a small entry that can write its
// text again: what the whole list's text and the review queue's windows are both made from.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "issues/duplicate_evidence.h"
#include "issues/issue.h"
#include "issues/tree_rows.h"

namespace issues {

// Everything one call reads of the tree before any rule runs.
struct Loaded {
  int64_t revision = 0;
  TreeRows rows;
  ReviewMarks marks;
};

// Stops soon after `stop` is asked, failing with `db::kKeptReadStopped`.
Result<Loaded> load(const Store& store, const std::string& tree_id, const std::stop_token& stop = {});

// One issue of the list: what the final order needs, and where its text comes from. A one-name
// study lists tens of millions of pairs, so this is kept small: a title is a number (see Titles),
// not a text.
struct Entry {
  uint64_t source;  // a duplicate pair, or the offset of the issue's text among the written ones
  uint32_t title;
  // Bytes of the issue's text (pairs: only when the list was read with sizes); a text of
  // kLongText bytes or more is measured in the list's `long_texts` (see `ListedEntries::size`).
  uint32_t size : 20;
  uint32_t group : 7;  // the issue's category, severity and fix effort, numbered (see ListedEntries)
  uint32_t rank : 2;
  uint32_t pair : 1;
  uint32_t dismissed : 1;
  uint32_t reviewed : 1;

  static constexpr uint32_t kLongText = (1u << 20) - 1;
  static constexpr size_t kMostGroups = 1u << 7;
};
static_assert(sizeof(Entry) == 16);

// Entries made by the millions are written in place on several threads: room made for them is
// left as it is rather than cleared first, which took longer than the work itself.
template <class T>
struct UnclearedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <class U>
  UnclearedAllocator(const UnclearedAllocator<U>&) {}
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(at)) U;
    } else {
      ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
  }
};
using Entries = std::vector<Entry, UnclearedAllocator<Entry>>;
// The entries' numbers in an order: one for each of tens of millions of entries, each written once.
using Order = std::vector<uint32_t, UnclearedAllocator<uint32_t>>;

// The titles of a list, numbered. A pair's title is its classification's and its first person's
// name, so it is numbered without being written: a tree has far fewer names than pairs. The
// other issues' titles are few and numbered after those.
class Titles {
 public:
  explicit Titles(const std::vector<PersonRow>& people);

  uint32_t of_pair(uint8_t classification, uint32_t first_person) const {
    return classification * static_cast<uint32_t>(names_.size()) + name_of_[first_person];
  }
  uint32_t of_text(std::string_view text);

  // How many numbers there are, used or not.
  uint32_t count() const { return pair_titles() + static_cast<uint32_t>(other_texts_.size()); }
  // The text of a title's number.
  std::string text(uint32_t n) const;

  // Which numbers the entries use, looked for on several threads.
  std::vector<bool> used(const Entries& entries) const;
  // Each used number's place in the titles' byte order, equal texts sharing one.
  std::vector<uint32_t> ranks(const Entries& entries) const;

  // Copies the people's names into the titles' own text, so that the rows they were made from may go.
  void keep_names();

 private:
  uint32_t pair_titles() const { return DuplicateEvidence::kClassifications * static_cast<uint32_t>(names_.size()); }

  std::vector<std::string_view> names_;
  std::string kept_names_;  // what names_ view once keep_names has run
  std::vector<uint32_t> name_of_;
  std::unordered_map<std::string, uint32_t> others_;
  std::vector<const std::string*> other_texts_;
};

// The classification of an issue: entries number theirs in the order they first meet them.
struct IssueGroup {
  std::string category;
  std::string severity;
  std::string fix_effort;
};

// The whole list of a tree as entries, in the order the rules made them (`list_order` gives the
// order `list_issues` answers). The rows it was made from are kept with it, so that any entry's text
// can be written again.
struct ListedEntries {
  Loaded loaded;
  std::unique_ptr<TreeIndex> index;
  // Holds what each person of the pairs brings to the evidence: heavy on a large tree, so it is
  // dropped once the list is ordered unless the caller asked to keep it.
  std::unique_ptr<DuplicateEvidence> evidence;
  std::string written;  // the texts of the issues that are not pairs
  std::unique_ptr<Titles> titles;
  std::vector<IssueGroup> groups;
  Entries entries;
  std::unordered_map<uint32_t, size_t> long_texts;  // by entry: the size of a text of kLongText bytes or more

  // The size of the text of the entry numbered `n`.
  size_t size(uint32_t n) const {
    const uint32_t size = entries[n].size;
    return size == Entry::kLongText ? long_texts.at(n) : size;
  }
  // Sets it; may be called for different entries on several threads at once.
  void set_size(uint32_t n, size_t size);

  // Appends the text of the entry numbered `n` exactly as `write_json` writes its issue. Pairs are
  // written through `with`, which must have been prepared for them.
  void write(std::string& out, uint32_t n, DuplicateEvidence& with) const;

 private:
  std::mutex long_texts_mutex_;
};

// The numbers of the list's entries in the list's order: issues not dismissed first, then by rank,
// then by title (the titles' byte order); equal issues keep the order the rules made them in.
Order list_order(const ListedEntries& list);

// The entries ordered first by `outer(entry)` (each below `outers`), those of one outer in the
// list's order; worked out on several threads, with the entries read in their own order.
// `placed(at, n)` is told the entry numbered `n` is at place `at`: from several threads at once, and
// for a place whose entry moved once more, the last call holding.
Order list_order_within(const ListedEntries& list, size_t outers, const std::function<size_t(const Entry&)>& outer,
                        const std::function<void(size_t at, uint32_t n)>& placed);

// The number of the list's first entry (in the list's order) that is not dismissed, if any.
std::optional<uint32_t> first_not_dismissed(const ListedEntries& list);

// Reads the tree and runs every rule. With `sizes`, every pair's text is measured
// (the whole list's text is written in place from them) and the evidence is kept; without, neither.
// Stops soon after `stop` is asked (the page has left the tree), failing with `db::kKeptReadStopped`.
Result<std::unique_ptr<ListedEntries>> listed_entries(const Store& store, const std::string& tree_id, bool sizes,
                                                      const std::stop_token& stop = {});

// Runs every rule in the list's order: `single` gets each issue made as a record; `pairs` is called
// once, in between the people's issues and the relationships', to find the duplicate pairs (through
// `duplicate_pairs` or `each_duplicate_pair`) and take them.
Status each_issue(const TreeRows& rows, const TreeIndex& index, int64_t revision,
                  const std::function<Status(Issue)>& single, const std::function<Status()>& pairs);

}  // namespace issues
