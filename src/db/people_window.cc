/*
 * Answers the People view's window. match_people walks every person in name order, keeps those
 * allowed by the given ids whose lowered name and variants contain the query, counts them all and
 * keeps only the rowids that fall in the window. list_people_window_from then reads each kept row
 * and its birth and death facts, and writes the JSON answer directly. With neither a query nor
 * ids, the total comes from row_count and the window from a LIMIT/OFFSET query, so no walk
 * happens. Variants and allowed rows are read in full before the walk, so the walk itself only
 * looks them up.
 */
#include "db/people_window.h"

#include <unordered_map>
#include <unordered_set>

#include "base/text.h"
#include "db/people_rows.h"

namespace db {

using namespace people_rows;

namespace {

// The largest limit accepted; the refusal for a larger limit spells out the same number, so the
// two must change together.
constexpr int64_t kMostPeopleInWindow = 10000;

// Each person's name variants, in order of value, joined by spaces with a space before the first,
// keyed by the person's row. Only people with variants are in it.
Status variants_by_row(const Connection& conn, std::unordered_map<int64_t, std::string>& variants) {
  auto stmt = conn.prepare("SELECT p.rowid,n.value FROM names n JOIN people p ON p.id=n.person_id ORDER BY n.value");
  if (!stmt) return fail(stmt.error());
  return for_each_row(*stmt, [&](const Statement& s) {
    // operator[] makes an empty text on a person's first variant, and each value then adds a space
    // and itself: variants "b" and "a" arrive ordered by value and give " a b".
    std::string& text = variants[s.int64(0)];
    text.push_back(' ');
    text += s.text_view(1);
  });
}

// Each id is looked up with the one prepared statement; an id naming no person adds nothing, so it
// only narrows the allowed set, and repeated ids collapse in the set.
Status rows_of(const Connection& conn, const std::vector<std::string>& person_ids, std::unordered_set<int64_t>& rows) {
  auto stmt = conn.prepare("SELECT rowid FROM people WHERE id=?1");
  if (!stmt) return fail(stmt.error());
  for (const auto& id : person_ids) {
    // The statement must be reset before it is bound again, or it would not run from its first
    // row.
    stmt->reset();
    stmt->bind(1, id);
    auto st = for_each_row(*stmt, [&](const Statement& s) { rows.insert(s.int64(0)); });
    if (!st) return st;
  }
  return {};
}

// The rows of the people in the window, and how many people match in all.
struct Matches {
  int64_t total = 0;
  std::vector<int64_t> window;
};

Result<Matches> match_people(const Connection& conn, const std::string& query,
                             const std::optional<std::vector<std::string>>& person_ids, int64_t offset, int64_t limit) {
  Matches m;
  if (query.empty() && !person_ids) {
    // Everyone: the count and the window come from the index on names, in its order.
    auto count = row_count(conn, "people");
    if (!count) return fail(count.error());
    m.total = static_cast<int64_t>(*count);
    // Offset is bound to ?1 and limit to ?2, as the placeholders are numbered, whatever their
    // order in the text.
    auto stmt = conn.prepare("SELECT rowid FROM people ORDER BY name LIMIT ?2 OFFSET ?1");
    if (!stmt) return fail(stmt.error());
    stmt->bind(1, offset);
    stmt->bind(2, limit);
    auto st = for_each_row(*stmt, [&](const Statement& s) { m.window.push_back(s.int64(0)); });
    if (!st) return fail(st.error());
    return m;
  }
  // Left empty when no ids are given, which allows everyone; an empty list of ids instead allows
  // nobody.
  std::optional<std::unordered_set<int64_t>> allowed;
  if (person_ids) {
    if (auto st = rows_of(conn, *person_ids, allowed.emplace()); !st) return fail(st.error());
  }
  std::unordered_map<int64_t, std::string> variants;
  // Variants only matter when testing a query; a listing kept to ids alone skips reading them.
  if (!query.empty()) {
    if (auto st = variants_by_row(conn, variants); !st) return fail(st.error());
  }
  // People come in order of name, so that many share the name before them: its lowered text is kept.
  std::string last_name;
  // Relowered only when the name differs from the previous row's: ten people named "Smith" in a
  // row lower it once.
  std::string lowered_name;
  std::string lowered;
  auto stmt = conn.prepare("SELECT rowid,name FROM people ORDER BY name");
  if (!stmt) return fail(stmt.error());
  auto st = for_each_row(*stmt, [&](const Statement& s) {
    int64_t row = s.int64(0);
    if (allowed && !allowed->contains(row)) return;
    if (!query.empty()) {
      std::string_view name = s.text_view(1);
      if (name != last_name) {
        last_name.assign(name);
        lowered_name.clear();
        lowered_name += base::lower_case(name);
      }
      bool found;
      if (auto it = variants.find(row); it != variants.end()) {
        // The variants text already starts with a space, so this gives "name a b", the name then
        // each variant, to search in.
        lowered.assign(lowered_name);
        lowered += base::lower_case(it->second);
        found = lowered.find(query) != std::string::npos;
      } else {
        found = lowered_name.find(query) != std::string::npos;
      }
      if (!found) return;
    }
    // Every match counts toward the total, but only positions from offset up to offset plus limit
    // are kept: with offset 20 and limit 10, matches 20 to 29 go into the window.
    if (m.total >= offset && m.total < offset + limit) m.window.push_back(row);
    ++m.total;
  });
  if (!st) return fail(st.error());
  return m;
}

}  // namespace

// The parts are joined first and the whole text is lowered once.
std::string lowered_search_text(std::string_view name, const std::vector<std::string_view>& variants) {
  std::string text(name);
  for (auto variant : variants) {
    text.push_back(' ');
    text += variant;
  }
  return base::lower_case(text);
}

Result<JsonText> list_people_window_from(const Connection& conn, const std::optional<std::string>& query,
                                         const std::optional<std::vector<std::string>>& person_ids, int64_t offset,
                                         int64_t limit) {
  // These checks come before any reading, so a bad window costs no query.
  if (offset < 0) return fail("The window starts before the first person");
  if (limit < 1) return fail("The window holds no people");
  if (limit > kMostPeopleInWindow) return fail("The window holds at most 10000 people");
  // An absent query becomes empty, which match_people treats as matching everyone.
  auto matches = match_people(conn, query.value_or(""), person_ids, offset, limit);
  if (!matches) return fail(matches.error());

  auto person =
      conn.prepare("SELECT id,name,living_status,sex,preferred_birth_fact_id,version FROM people WHERE rowid=?1");
  if (!person) return fail(person.error());
  auto life = conn.prepare(
      "SELECT kind,date_text FROM facts WHERE person_id=?1 AND (kind='birth' OR kind='death') ORDER BY rowid");
  if (!life) return fail(life.error());

  JsonText answer;
  std::string& out = answer.text;
  out += "{\"total\":";
  out += std::to_string(matches->total);
  out += ",\"offset\":";
  out += std::to_string(offset);
  out += ",\"people\":[";
  bool first = true;
  for (int64_t row : matches->window) {
    person->reset();
    person->bind(1, row);
    Person p;
    auto st = for_each_row(*person, [&](const Statement& s) {
      p.id = s.text(0);
      p.name = s.text(1);
      p.living_status = s.text(2);
      p.sex = s.text(3);
      p.preferred_birth_fact_id = s.optional_text(4);
      p.version = s.int64(5);
    });
    if (!st) return fail(st.error());
    // The first birth and the first death date, as the tree core gives them: the smallest date text.
    std::optional<std::string> birth, death;
    life->reset();
    life->bind(1, p.id);
    st = for_each_row(*life, [&](const Statement& s) {
      // The query selects only birth and death, so any kind that is not birth is a death.
      auto& date = s.text_view(0) == "birth" ? birth : death;
      std::string_view text = s.text_view(1);
      // The smallest date text by byte order wins whatever the row order: "1850" is kept over
      // "1852".
      if (!date || text < *date) date = std::string(text);
    });
    if (!st) return fail(st.error());
    // Only kind and date are carried; id, place, detail and provenance are left empty and the
    // source is absent.
    if (birth) p.facts.push_back(Fact{"", p.id, "birth", std::move(*birth), "", "", "", std::nullopt});
    if (death) p.facts.push_back(Fact{"", p.id, "death", std::move(*death), "", "", "", std::nullopt});
    // A comma goes before every person but the first.
    if (!first) out.push_back(',');
    first = false;
    write_json(out, p);
  }
  out += "]}";
  return answer;
}

// Opens the tree's connection through the store and hands the rest to list_people_window_from.
Result<JsonText> list_people_window(const Store& store, std::string_view tree_id,
                                    const std::optional<std::string>& query,
                                    const std::optional<std::vector<std::string>>& person_ids, int64_t offset,
                                    int64_t limit) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  return list_people_window_from(*conn, query, person_ids, offset, limit);
}

}  // namespace db
