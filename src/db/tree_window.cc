#include "db/tree_window.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "db/home_person.h"
#include "db/sqlite.h"
#include "db/tree_route.h"

namespace db {
namespace {

// The tree core lists its people in this statement's order; every answer here that names people in
// that order runs the same statement (or sorts as its index does: by name, then row).
constexpr const char* kCorePeople =
    "SELECT id,name,living_status,sex,preferred_birth_fact_id,version FROM people ORDER BY name";
constexpr const char* kOnePerson =
    "SELECT id,name,living_status,sex,preferred_birth_fact_id,version,rowid FROM people WHERE id=?1";
constexpr const char* kLinksOf =
    "SELECT rowid,id,from_id,to_id,kind,provenance,source_id FROM relationships WHERE from_id=?1 "
    "UNION ALL SELECT rowid,id,from_id,to_id,kind,provenance,source_id FROM relationships WHERE to_id=?1";

constexpr size_t kMostAskedFor = 200;

Result<size_t> count_rows(const Connection& conn, const char* sql) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(stmt.error());
  auto row = stmt->step();
  if (!row) return fail(row.error());
  return *row ? static_cast<size_t>(stmt->int64(0)) : 0;
}

void put_text(std::string& out, std::string_view before, std::string_view text) {
  out += before;
  write_json(out, text);
}

void put_optional(std::string& out, std::string_view before, const Statement& s, int column) {
  out += before;
  if (s.is_null(column)) {
    out += "null";
  } else {
    write_json(out, s.text_view(column));
  }
}

// Writes one person as the tree core does, from a row of kCorePeople's columns: no variants or
// notes, and the first (smallest) birth and death date as facts without ids.
class CorePersonWriter {
 public:
  static Result<CorePersonWriter> prepare(const Connection& conn) {
    auto stmt = conn.prepare("SELECT kind,date_text FROM facts WHERE person_id=?1 AND (kind='birth' OR kind='death')");
    if (!stmt) return fail(stmt.error());
    return CorePersonWriter(std::move(*stmt));
  }

  Status write(std::string& out, const Statement& s) {
    std::string_view id = s.text_view(0);
    std::optional<std::string> birth, death;
    life_.reset();
    life_.bind(1, id);
    auto st = for_each_row_while(life_, [&](const Statement& f) -> Status {
      auto& first = f.text_view(0) == "birth" ? birth : death;
      if (!first || f.text_view(1) < *first) first = std::string(f.text_view(1));
      return {};
    });
    if (!st) return st;
    put_text(out, "{\"id\":", id);
    put_text(out, ",\"name\":", s.text_view(1));
    out += ",\"variants\":[],\"notes\":\"\"";
    put_text(out, ",\"livingStatus\":", s.text_view(2));
    put_text(out, ",\"sex\":", s.text_view(3));
    out += ",\"version\":";
    out += std::to_string(s.int64(5));
    put_optional(out, ",\"preferredBirthFactId\":", s, 4);
    out += ",\"facts\":[";
    auto put_life = [&](std::string_view kind, const std::string& date) {
      put_text(out, "{\"id\":\"\",\"personId\":", id);
      out += ",\"kind\":\"";
      out += kind;
      put_text(out, "\",\"dateText\":", date);
      out += ",\"place\":\"\",\"detail\":\"\",\"provenance\":\"\",\"sourceId\":null}";
    };
    if (birth) put_life("birth", *birth);
    if (birth && death) out.push_back(',');
    if (death) put_life("death", *death);
    out += "]}";
    return {};
  }

 private:
  explicit CorePersonWriter(Statement life) : life_(std::move(life)) {}
  Statement life_;
};

// One relationship as the tree core writes it, from columns 1-6 of kLinksOf.
std::string relationship_text(const Statement& s) { return core_relationship_text(s, 1); }

// A relationship seen from one person: the other end, its kind and place in the table.
struct Link {
  int64_t row;
  std::string id, from_id, to_id, kind, text;
};

// Each relationship with the person at either end, in table order, as kLinksOf reads them.
class LinksOf {
 public:
  static Result<LinksOf> prepare(const Connection& conn) {
    auto stmt = conn.prepare(kLinksOf);
    if (!stmt) return fail(stmt.error());
    return LinksOf(std::move(*stmt));
  }

  Result<std::vector<Link>> of(std::string_view person_id) {
    stmt_.reset();
    stmt_.bind(1, person_id);
    std::vector<Link> links;
    auto st = for_each_row_while(stmt_, [&](const Statement& s) -> Status {
      links.push_back(Link{s.int64(0), s.text(1), s.text(2), s.text(3), s.text(4), relationship_text(s)});
      return {};
    });
    if (!st) return fail(st.error());
    return links;
  }

 private:
  explicit LinksOf(Statement stmt) : stmt_(std::move(stmt)) {}
  Statement stmt_;
};

bool ascii_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

}  // namespace

Result<JsonText> get_tree_outline(const Store& store, std::string_view tree_id,
                                  const std::optional<std::string>& person_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto people = count_rows(*conn, "SELECT count(*) FROM people");
  if (!people) return fail(people.error());
  auto relationships = count_rows(*conn, "SELECT count(*) FROM relationships");
  if (!relationships) return fail(relationships.error());
  auto home = home_person_id_from(*conn);
  if (!home) return fail(home.error());
  std::optional<std::string> first;
  {
    auto stmt = conn->prepare(kCorePeople);
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (*row) first = stmt->text(0);
  }
  bool has_person = false;
  if (person_id) {
    auto stmt = conn->prepare("SELECT 1 FROM people WHERE id=?1");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, *person_id);
    auto row = stmt->step();
    if (!row) return fail(row.error());
    has_person = *row;
  }
  JsonText answer;
  std::string& out = answer.text;
  out += "{\"peopleCount\":" + std::to_string(*people);
  out += ",\"relationshipCount\":" + std::to_string(*relationships);
  out += ",\"homePersonId\":";
  write_json(out, *home);
  out += ",\"firstPersonId\":";
  write_json(out, first);
  out += has_person ? ",\"hasPerson\":true}" : ",\"hasPerson\":false}";
  return answer;
}

Result<JsonText> load_tree_family(const Store& store, std::string_view tree_id,
                                  const std::vector<std::string>& person_ids) {
  if (person_ids.size() > kMostAskedFor) return fail("Too many people asked for");
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto links_of = LinksOf::prepare(*conn);
  if (!links_of) return fail(links_of.error());

  // Breadth first from all the people asked about at once: everyone reached within the depth has
  // their links read; the far ends of those links are named but not followed.
  std::unordered_map<std::string, int> depth;
  std::deque<std::string> queue;
  for (const auto& id : person_ids) {
    if (depth.emplace(id, 0).second) queue.push_back(id);
  }
  std::map<int64_t, std::string> links;
  while (!queue.empty()) {
    std::string id = std::move(queue.front());
    queue.pop_front();
    int at = depth[id];
    auto found = links_of->of(id);
    if (!found) return fail(found.error());
    for (auto& link : *found) {
      for (const std::string* end : {&link.from_id, &link.to_id}) {
        if (depth.emplace(*end, at + 1).second && at + 1 <= kFamilyLinkDepth) queue.push_back(*end);
      }
      links.emplace(link.row, std::move(link.text));
    }
  }

  // The people named, in the core's order: by name byte for byte, then by row, as its index holds them.
  struct Row {
    std::string name;
    int64_t row;
    std::string text;
  };
  std::vector<Row> rows;
  {
    auto stmt = conn->prepare(kOnePerson);
    if (!stmt) return fail(stmt.error());
    auto writer = CorePersonWriter::prepare(*conn);
    if (!writer) return fail(writer.error());
    for (const auto& [id, at] : depth) {
      stmt->reset();
      stmt->bind(1, id);
      auto st = for_each_row_while(*stmt, [&](const Statement& s) -> Status {
        Row row{s.text(1), s.int64(6), {}};
        if (auto written = writer->write(row.text, s); !written) return written;
        rows.push_back(std::move(row));
        return {};
      });
      if (!st) return fail(st.error());
    }
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    int order = std::memcmp(a.name.data(), b.name.data(), std::min(a.name.size(), b.name.size()));
    if (order != 0) return order < 0;
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.row < b.row;
  });

  JsonText answer;
  std::string& out = answer.text;
  out += "{\"people\":[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += rows[i].text;
  }
  out += "],\"relationships\":[";
  bool first = true;
  for (const auto& [row, text] : links) {
    if (!first) out.push_back(',');
    first = false;
    out += text;
  }
  out += "]}";
  return answer;
}

Result<JsonText> find_tree_people(const Store& store, std::string_view tree_id, std::string_view query) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  JsonText answer;
  std::string& out = answer.text;
  out.push_back('[');
  if (!ascii_blank(query)) {
    std::string needle = base::lower_case(query);
    auto writer = CorePersonWriter::prepare(*conn);
    if (!writer) return fail(writer.error());
    // The names are read from their index alone, in its order (the core's); only a match's row is
    // read from the table.
    auto names = conn->prepare("SELECT rowid,name FROM people ORDER BY name");
    if (!names) return fail(names.error());
    auto person =
        conn->prepare("SELECT id,name,living_status,sex,preferred_birth_fact_id,version FROM people WHERE rowid=?1");
    if (!person) return fail(person.error());
    size_t found = 0;
    std::string text;
    while (found < kFinderLimit) {
      auto row = names->step();
      if (!row) return fail(row.error());
      if (!*row) break;
      text = base::lower_case(names->text_view(1));
      text.push_back(' ');
      if (text.find(needle) == std::string::npos) continue;
      person->reset();
      person->bind(1, names->int64(0));
      auto one = person->step();
      if (!one) return fail(one.error());
      if (!*one) continue;
      if (found++ > 0) out.push_back(',');
      if (auto st = writer->write(out, *person); !st) return fail(st.error());
    }
  }
  out.push_back(']');
  return answer;
}

namespace {

JsonText route_text(const std::vector<RouteHop>& route) {
  JsonText answer;
  std::string& out = answer.text;
  out.push_back('[');
  for (const auto& hop : route) {
    if (out.size() > 1) out.push_back(',');
    out += "{\"relationship\":" + hop.relationship;
    put_text(out, ",\"fromId\":", hop.from_id);
    put_text(out, ",\"toId\":", hop.to_id);
    out.push_back('}');
  }
  out.push_back(']');
  return answer;
}

}  // namespace

Result<JsonText> get_tree_route(const Store& store, std::string_view tree_id, std::string_view from_id,
                                std::string_view to_id) {
  // The tree's links still kept from an earlier far route answer every route at once.
  if (!from_id.empty() && from_id != to_id) {
    auto kept = route_over_current_links(store, tree_id, from_id, to_id);
    if (!kept) return fail(kept.error());
    if (*kept) return route_text(**kept);
  }
  return walk_tree_route(store, tree_id, from_id, to_id, kRouteLinksByIndex);
}

Result<JsonText> walk_tree_route(const Store& store, std::string_view tree_id, std::string_view from_id,
                                 std::string_view to_id, size_t links_by_index) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  JsonText answer;
  std::string& out = answer.text;
  if (from_id.empty() || from_id == to_id) {
    out = "[]";
    return answer;
  }
  auto links_of = LinksOf::prepare(*conn);
  if (!links_of) return fail(links_of.error());

  struct Step {
    std::string from;
    std::string relationship;
  };
  // Who reached each person, by which relationship; the start is reached by none.
  std::unordered_map<std::string, std::optional<Step>> reached_by;
  reached_by.emplace(std::string(from_id), std::nullopt);
  std::deque<std::string> queue{std::string(from_id)};
  std::string target(to_id);
  while (!queue.empty()) {
    if (reached_by.size() > links_by_index) {
      // Far enough to cross much of the tree: walked again from the start over the links in memory,
      // which meets everyone in the same order.
      auto route = route_over_kept_links(store, tree_id, from_id, to_id);
      if (!route) return fail(route.error());
      return route_text(*route);
    }
    std::string id = std::move(queue.front());
    queue.pop_front();
    auto found = links_of->of(id);
    if (!found) return fail(found.error());
    // Each link from each of its ends (a link to oneself twice), then by kind and the other end's id;
    // ties keep the table's order. Kinds and ids are plain lower-case ASCII words, where byte order
    // is the page's collation order.
    struct Seen {
      const Link* link;
      std::string_view other;
    };
    std::vector<Seen> seen;
    std::sort(found->begin(), found->end(), [](const Link& a, const Link& b) { return a.row < b.row; });
    for (const auto& link : *found) {
      if (link.from_id == id) seen.push_back({&link, link.to_id});
      if (link.to_id == id) seen.push_back({&link, link.from_id});
    }
    // A link to oneself is read twice (once per side of the union): keep one of each relationship.
    seen.erase(
        std::unique(seen.begin(), seen.end(),
                    [](const Seen& a, const Seen& b) { return a.link->row == b.link->row && a.other == b.other; }),
        seen.end());
    std::stable_sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
      if (a.link->kind != b.link->kind) return a.link->kind < b.link->kind;
      return a.other < b.other;
    });
    for (const auto& [link, other] : seen) {
      std::string next(other);
      if (reached_by.contains(next)) continue;
      reached_by.emplace(next, Step{id, link->text});
      if (next != target) {
        queue.push_back(std::move(next));
        continue;
      }
      std::vector<std::string> steps;
      for (std::string at = target;;) {
        const auto& step = reached_by.at(at);
        if (!step) break;
        std::string item = "{\"relationship\":" + step->relationship;
        put_text(item, ",\"fromId\":", step->from);
        put_text(item, ",\"toId\":", at);
        item.push_back('}');
        steps.push_back(std::move(item));
        at = step->from;
      }
      out.push_back('[');
      for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        if (it != steps.rbegin()) out.push_back(',');
        out += *it;
      }
      out.push_back(']');
      return answer;
    }
  }
  out = "[]";
  return answer;
}

}  // namespace db
