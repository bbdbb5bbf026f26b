#pragma once
// The rows of one tree that the issue rules read, loaded in bulk, and the lookups that keep the rules
// linear in the size of the tree.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/text_numbers.h"
#include "db/sqlite.h"

namespace issues {

// The rows' texts are views into the tree's `TextBlocks`: a large tree's rows hold well over a
// million short texts, and an allocation for each one cost more than reading them.
struct FactRow {
  std::string_view id;
  std::string_view kind;
  std::string_view date_text;
  std::string_view place;
  std::optional<std::string_view> source_id;
};

struct PersonRow {
  std::string_view id;
  std::string_view name;
  std::string_view notes;
  std::string_view sex;
  int64_t version = 1;
  std::vector<std::string_view> variants;  // ordered by value
  std::vector<FactRow> facts;              // ordered by kind, then date text
};

struct RelationshipRow {
  std::string_view id;
  std::string_view from_id;
  std::string_view to_id;
  std::string_view kind;
};

// Texts kept one after another in a few large blocks, which never move: a view of a kept text
// stays valid while the blocks live, wherever they are moved.
class TextBlocks {
 public:
  std::string_view keep(std::string_view text);
  // Takes over the blocks of `other`, whose views stay valid.
  void adopt(TextBlocks&& other);

 private:
  struct Free {
    void operator()(char* block) const;
  };
  std::vector<std::unique_ptr<char[], Free>> blocks_;
  char* free_ = nullptr;
  size_t left_ = 0;
};

struct TreeRows {
  std::vector<PersonRow> people;               // ordered by name
  std::vector<RelationshipRow> relationships;  // in the order they were added
  TextBlocks texts;                            // every text the rows view
};

// The texts one after another, as one text.
std::string concat(std::initializer_list<std::string_view> parts);

// Reads every person (with variants and facts) and every relationship of an open tree, in the
// orders the rules depend on; fails with the database's text.
Result<TreeRows> load_tree_rows(const db::Connection& conn);
// The same; `open` gives further connections to the same tree, on which the longest tables are read
// at the same time as the others.
Result<TreeRows> load_tree_rows(const db::Connection& conn, const std::function<Result<db::Connection>()>& open);

// The same for a few people only: those with these ids (with variants and facts), and every
// relationship with one of them at an end, each list in the order the whole tree's has it. Rules
// that look at one person or one relationship read them as they would in the whole tree.
Result<TreeRows> load_rows_around(const db::Connection& conn, const std::vector<std::string>& person_ids);
// The same people, without relationships.
Result<TreeRows> load_people_around(const db::Connection& conn, const std::vector<std::string>& person_ids);

// True for the four kinds that run from a parent to a child.
inline bool is_parent_kind(std::string_view kind) { return kind.ends_with("_parent"); }

// Lookups over a loaded tree: people by id and the relationships at each person's ends.
class TreeIndex {
 public:
  explicit TreeIndex(const TreeRows& rows);

  const TreeRows& rows() const { return rows_; }
  // The person with this id, or null when the tree has none.
  const PersonRow* person(std::string_view id) const;
  // Positions (in insertion order, each once) of the relationships with the node numbered `n` at
  // either end (a person's node is its list position).
  std::span<const size_t> relationships_at(uint32_t n) const {
    return std::span<const size_t>(positions_.data() + offsets_[n], offsets_[n + 1] - offsets_[n]);
  }
  // The person's birth year as the rules read it (computed once per person).
  std::optional<int32_t> birth_year(const PersonRow& person) const {
    return births_[static_cast<size_t>(&person - rows_.people.data())];
  }
  // Every id at a relationship's end or of a person has a node number; people come first, in
  // list order, so a person's node is its list position. None for an id the tree never names.
  std::optional<uint32_t> node(std::string_view id) const { return nodes_.find(id); }
  // The id of node `n`.
  std::string_view id_of(uint32_t n) const { return nodes_.text(n); }
  // The person at node `n`, or null when the node is only named by relationships.
  const PersonRow* person_at(uint32_t n) const { return n < rows_.people.size() ? &rows_.people[n] : nullptr; }
  // The nodes at the relationship's ends: from, then to.
  std::pair<uint32_t, uint32_t> ends(const RelationshipRow& link) const {
    return ends_[static_cast<size_t>(&link - rows_.relationships.data())];
  }
  std::pair<uint32_t, uint32_t> ends(size_t position) const { return ends_[position]; }
  // True when some relationship of a parent kind runs from node `from` to node `to`.
  bool has_parent_link(uint32_t from, uint32_t to) const;
  // True when the person (one of the rows') is at an end of any relationship.
  bool is_linked(const PersonRow& person) const {
    return !relationships_at(static_cast<uint32_t>(&person - rows_.people.data())).empty();
  }

 private:
  const TreeRows& rows_;
  base::TextNumbers nodes_;
  std::vector<std::pair<uint32_t, uint32_t>> ends_;  // of each relationship, in list order
  std::vector<uint32_t> offsets_;  // relationships of node n: positions_[offsets_[n] .. offsets_[n + 1])
  std::vector<size_t> positions_;
  std::vector<std::optional<int32_t>> births_;
};

}  // namespace issues
