#include "issues/tree_rows.h"

namespace issues {
namespace {

std::string pair_key(std::string_view from, std::string_view to) {
  std::string key;
  key.reserve(from.size() + to.size() + 1);
  key.append(from);
  key.push_back('\x1f');
  key.append(to);
  return key;
}

}  // namespace

Result<TreeRows> load_tree_rows(const db::Connection& conn) {
  TreeRows rows;
  std::unordered_map<std::string, size_t> position;

  auto people = conn.prepare("SELECT id,name,notes,sex,version FROM people ORDER BY name");
  if (!people) return fail(people.error());
  for (;;) {
    auto row = people->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    PersonRow p;
    p.id = people->text(0);
    p.name = people->text(1);
    p.notes = people->text(2);
    p.sex = people->text(3);
    p.version = people->int64(4);
    position.emplace(p.id, rows.people.size());
    rows.people.push_back(std::move(p));
  }

  auto names = conn.prepare("SELECT person_id,value FROM names ORDER BY value");
  if (!names) return fail(names.error());
  for (;;) {
    auto row = names->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto it = position.find(names->text(0));
    if (it != position.end()) rows.people[it->second].variants.push_back(names->text(1));
  }

  auto facts = conn.prepare(
      "SELECT id,person_id,kind,date_text,place,detail,source_id FROM facts ORDER BY kind,date_text");
  if (!facts) return fail(facts.error());
  for (;;) {
    auto row = facts->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto it = position.find(facts->text(1));
    if (it == position.end()) continue;
    rows.people[it->second].facts.push_back(FactRow{facts->text(0), facts->text(2), facts->text(3),
                                                    facts->text(4), facts->text(5), facts->optional_text(6)});
  }

  auto rels = conn.prepare("SELECT id,from_id,to_id,kind FROM relationships ORDER BY rowid");
  if (!rels) return fail(rels.error());
  for (;;) {
    auto row = rels->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    rows.relationships.push_back(RelationshipRow{rels->text(0), rels->text(1), rels->text(2), rels->text(3)});
  }
  return rows;
}

TreeIndex::TreeIndex(const TreeRows& rows) : rows_(rows) {
  people_.reserve(rows.people.size());
  for (const auto& p : rows.people) people_.emplace(p.id, &p);
  for (size_t i = 0; i < rows.relationships.size(); ++i) {
    const auto& r = rows.relationships[i];
    relationships_[r.from_id].push_back(i);
    if (r.to_id != r.from_id) relationships_[r.to_id].push_back(i);
    any_links_.insert(pair_key(r.from_id, r.to_id));
    if (is_parent_kind(r.kind)) parent_links_.insert(pair_key(r.from_id, r.to_id));
  }
}

const PersonRow* TreeIndex::person(std::string_view id) const {
  auto it = people_.find(id);
  return it == people_.end() ? nullptr : it->second;
}

std::span<const size_t> TreeIndex::relationships_of(std::string_view id) const {
  auto it = relationships_.find(id);
  if (it == relationships_.end()) return {};
  return it->second;
}

bool TreeIndex::has_parent_link(std::string_view from, std::string_view to) const {
  return parent_links_.contains(pair_key(from, to));
}

bool TreeIndex::has_direct_link(std::string_view a, std::string_view b) const {
  return any_links_.contains(pair_key(a, b)) || any_links_.contains(pair_key(b, a));
}

}  // namespace issues
