#pragma once
// The tree's people as the place review names them: each one's name and the names of up to three
// people at the other end of their relationships, and the order of their names.

#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/text_numbers.h"
#include "db/sqlite.h"

namespace places {

// The people of a tree by id, with up to three names of people at the other end of each one's
// relationships: first those of the relationships that start at the person, then those of the ones
// that only end there, each in the order the relationships were recorded (their row order); one
// whose other end is no person names nobody. As one statement per person that is
//   SELECT group_concat(name, ', ') FROM (SELECT p2.name AS name FROM relationships r JOIN people p2 ON
//   p2.id=CASE WHEN r.from_id=?1 THEN r.to_id ELSE r.from_id END WHERE r.from_id=?1 OR r.to_id=?1
//   ORDER BY r.from_id<>?1, r.rowid LIMIT 3)
// which cost a hundred thousand statements on a large tree; every relationship read once, in row
// order, gives the same names for the whole queue. The relationships are read at the first item
// that needs them, through the connection given to `read`, which must outlive the people.
class TreePeople {
 public:
  static Result<TreePeople> read(const db::Connection& conn);

  // The person's position, or none for an id that names no person.
  std::optional<uint32_t> find(std::string_view id) const { return ids_.find(id); }

  std::string_view id(uint32_t person) const { return ids_.text(person); }
  std::string_view name(uint32_t person) const { return people_[person].name; }
  size_t size() const { return people_.size(); }

  // Reads the relationships, the first time only.
  Status read_relationships_once();

  // The names at the other end of the person's relationships, joined by ", ".
  Result<std::string> family_context(uint32_t person);

 private:
  static constexpr size_t kNames = 3;
  struct Person {
    std::string_view name;
    // People at the other end, in row order: of relationships from this person, and of those to it
    // from someone else. Three of each are the most ever named.
    std::array<uint32_t, kNames> from{};
    std::array<uint32_t, kNames> to{};
    uint8_t from_count = 0;
    uint8_t to_count = 0;
  };

  explicit TreePeople(const db::Connection& conn)
      : conn_(&conn), names_(std::make_unique<std::pmr::monotonic_buffer_resource>(size_t{64} << 10)) {}

  Status read_relationships();

  const db::Connection* conn_;
  bool relationships_read_ = false;
  base::TextNumbers ids_;
  std::unique_ptr<std::pmr::monotonic_buffer_resource> names_;
  std::vector<Person> people_;
};

// The people's positions in the order of their names (equal names share one), compared byte by
// byte as SQLite's BINARY collation does: the queue's sort then compares two numbers where it
// compared two names.
std::vector<uint32_t> name_ranks(const TreePeople& people, size_t count);

}  // namespace places
