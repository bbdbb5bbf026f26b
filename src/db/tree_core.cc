// The tree core for the canvas: every person in summary form, the relationships and the home person.

#include "db/home_person.h"
#include "db/people.h"
#include "db/people_rows.h"
#include "db/relationships.h"

namespace db {

using namespace people_rows;

namespace {

constexpr const char* kSummaryPeople =
    "SELECT id,name,living_status,sex,preferred_birth_fact_id,version FROM people ORDER BY name";

// The first birth and death date of each person (smallest date text) come from one pass over the
// tree's facts: a sub-query per person grows faster than the tree does.
template <class Map>
Status first_life_dates(const Connection& conn, const Map& position, std::vector<std::optional<std::string>>& births,
                        std::vector<std::optional<std::string>>& deaths) {
  auto stmt = conn.prepare("SELECT person_id,kind,date_text FROM facts WHERE kind='birth' OR kind='death'");
  if (!stmt) return fail(stmt.error());
  return for_each_row(*stmt, [&](const Statement& s) {
    auto it = position.find(s.text_view(0));
    if (it == position.end()) return;
    auto& first = s.text_view(1) == "birth" ? births[it->second] : deaths[it->second];
    std::string_view date = s.text_view(2);
    if (!first || date < *first) first = std::string(date);
  });
}

}  // namespace

Result<std::vector<Person>> list_people_summaries_from(const Connection& conn) {
  std::vector<Person> people;
  {
    auto stmt = conn.prepare(kSummaryPeople);
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row(*stmt, [&](const Statement& s) {
      Person p;
      p.id = s.text(0);
      p.name = s.text(1);
      p.living_status = s.text(2);
      p.sex = s.text(3);
      p.preferred_birth_fact_id = s.optional_text(4);
      p.version = s.int64(5);
      people.push_back(std::move(p));
    });
    if (!st) return fail(st.error());
  }
  if (people.empty()) return people;
  auto position = positions_of(people);
  std::vector<std::optional<std::string>> births(people.size()), deaths(people.size());
  if (auto st = first_life_dates(conn, position, births, deaths); !st) return fail(st.error());
  for (size_t i = 0; i < people.size(); ++i) {
    Person& p = people[i];
    if (births[i]) p.facts.push_back(Fact{"", p.id, "birth", std::move(*births[i]), "", "", "", std::nullopt});
    if (deaths[i]) p.facts.push_back(Fact{"", p.id, "death", std::move(*deaths[i]), "", "", "", std::nullopt});
  }
  return people;
}

Result<TreeCore> load_tree_core(const Store& store, std::string_view tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  TreeCore core;
  auto people = list_people_summaries_from(*conn);
  if (!people) return fail(people.error());
  core.people = std::move(*people);
  auto relationships = list_relationships_from(*conn);
  if (!relationships) return fail(relationships.error());
  core.relationships = std::move(*relationships);
  auto home = home_person_id_from(*conn);
  if (!home) return fail(home.error());
  core.home_person_id = std::move(*home);
  return core;
}

namespace {

// The first birth and death date of many people (smallest date text), from one pass over the facts.
struct LifeDates {
  explicit LifeDates(size_t people) : owners(people) { lives.reserve(people); }
  base::TextNumbers owners;
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> lives;
};

// Keeps the date if it is the first of its kind so far.
void keep_first(std::pair<std::optional<std::string>, std::optional<std::string>>& life, std::string_view kind,
                std::string_view date) {
  auto& first = kind == "birth" ? life.first : life.second;
  if (!first || date < *first) first = std::string(date);
}

Status gather_life_dates(const Connection& conn, LifeDates& g, const std::atomic<bool>& stop) {
  auto stmt = conn.prepare("SELECT person_id,kind,date_text FROM facts WHERE kind='birth' OR kind='death'");
  if (!stmt) return fail(stmt.error());
  return for_each_row_while(*stmt, [&](const Statement& s) -> Status {
    if (stop.load(std::memory_order_relaxed)) return stopped();
    uint32_t owner = g.owners.number(s.text_view(0));
    if (owner == g.lives.size()) g.lives.emplace_back();
    keep_first(g.lives[owner], s.text_view(1), s.text_view(2));
    return {};
  });
}

// One person's first birth and death date, through the index on person and kind.
class PersonLifeDates {
 public:
  static Result<PersonLifeDates> prepare(const Connection& conn) {
    auto stmt = conn.prepare("SELECT kind,date_text FROM facts WHERE person_id=?1 AND (kind='birth' OR kind='death')");
    if (!stmt) return fail(stmt.error());
    return PersonLifeDates(std::move(*stmt));
  }

  Result<std::pair<std::optional<std::string>, std::optional<std::string>>> of(std::string_view person_id) {
    stmt_.reset();
    stmt_.bind(1, person_id);
    std::pair<std::optional<std::string>, std::optional<std::string>> life;
    auto st = for_each_row(stmt_, [&](const Statement& s) { keep_first(life, s.text_view(0), s.text_view(1)); });
    if (!st) return fail(st.error());
    return life;
  }

 private:
  explicit PersonLifeDates(Statement stmt) : stmt_(std::move(stmt)) {}
  Statement stmt_;
};

// Writes the relationships in the table's order into `out` at its end (the answer, sized with room
// for them), or in runs to `stream`.
Status write_relationships(const Connection& conn, std::string& out, base::ListStream* stream) {
  base::ListRuns runs(out, stream, "relationships");
  auto stmt = conn.prepare("SELECT id,from_id,to_id,kind,provenance,source_id FROM relationships ORDER BY rowid");
  if (!stmt) return fail(stmt.error());
  auto st = for_each_row(*stmt, [&](const Statement& s) {
    std::string& item = runs.item();
    put_text(item, "{\"id\":", s.text_view(0));
    put_text(item, ",\"fromId\":", s.text_view(1));
    put_text(item, ",\"toId\":", s.text_view(2));
    put_text(item, ",\"kind\":", s.text_view(3));
    put_text(item, ",\"provenance\":", s.text_view(4));
    put_optional_text(item, ",\"sourceId\":", s, 5);
    item.push_back('}');
    runs.item_done();
  });
  if (!st) return st;
  runs.finish();
  return {};
}

// The relationships written on a connection of their own while the people are, kept until the
// people are done. Should that fail, or not have been started, they are written on the caller's
// connection after the people. They are kept in runs even when the answer is to hold them, so that
// they are never held twice over while they are copied into it.
class RelationshipsAside {
 public:
  explicit RelationshipsAside(base::ListStream* stream) : kept_(stream ? stream->run_size() : kCopiedRun, stream) {}

  void start(const Opener& open) {
    if (!open || done_.valid()) return;
    done_ = std::async(std::launch::async, [this, open]() -> Status {
      auto own = open();
      if (!own) return fail(own.error());
      return write_relationships(*own, text_, &kept_);
    });
  }
  ~RelationshipsAside() {
    if (done_.valid()) done_.wait();
  }
  RelationshipsAside(const RelationshipsAside&) = delete;
  RelationshipsAside& operator=(const RelationshipsAside&) = delete;

  // Hands on the runs and appends the items left; written here when they were not aside.
  Status put(const Connection& conn, std::string& out, base::ListStream* stream) {
    if (done_.valid() && done_.get()) {
      if (stream) {
        kept_.hand_on(*stream);
      } else if (kept_.append_to(out) && !text_.empty()) {
        out.push_back(',');
      }
      out += text_;
      return {};
    }
    return write_relationships(conn, out, stream);
  }

 private:
  static constexpr size_t kCopiedRun = 64 * 1024;
  base::KeptRuns kept_;
  std::string text_;
  std::future<Status> done_;
};

Result<JsonText> write_tree_core(const Connection& conn, const Opener& open, base::ListStream* stream) {
  // The answer is sized for the whole tree only when it is to hold it all.
  size_t people_rows = 0;
  size_t relationship_rows = 0;
  if (!stream) {
    auto people = row_count(conn, "people");
    if (!people) return fail(people.error());
    auto relationships = row_count(conn, "relationships");
    if (!relationships) return fail(relationships.error());
    people_rows = *people;
    relationship_rows = *relationships;
  }
  auto life_dates = PersonLifeDates::prepare(conn);
  if (!life_dates) return fail(life_dates.error());

  PeopleWalkCache cache(conn);
  Background<LifeDates> all_life_dates;
  RelationshipsAside relationships(stream);

  JsonText answer;
  std::string& out = answer.text;
  out += "{\"people\":[";
  {
    base::ListRuns runs(out, stream, "people");
    auto put_life_fact = [](std::string& item, std::string_view id, std::string_view kind, const std::string& date) {
      put_text(item, "{\"id\":\"\",\"personId\":", id);
      item += ",\"kind\":\"";
      item += kind;
      put_text(item, "\",\"dateText\":", date);
      item += ",\"place\":\"\",\"detail\":\"\",\"provenance\":\"\",\"sourceId\":null}";
    };
    size_t rows = 0;
    auto stmt = conn.prepare(kSummaryPeople);
    if (!stmt) return fail(stmt.error());
    auto st = for_each_row_while(*stmt, [&](const Statement& s) -> Status {
      if (passes_may_start(runs)) {
        cache.grow();
        all_life_dates.start(open, gather_life_dates);
        relationships.start(open);
      }
      std::string& item = runs.item();
      std::string_view id = s.text_view(0);
      put_text(item, "{\"id\":", id);
      put_text(item, ",\"name\":", s.text_view(1));
      item += ",\"variants\":[],\"notes\":\"\"";
      put_person_status(item, s, 2);
      item += ",\"facts\":[";
      auto put_life = [&](const std::optional<std::string>& birth, const std::optional<std::string>& death) {
        if (birth) put_life_fact(item, id, "birth", *birth);
        if (birth && death) item.push_back(',');
        if (death) put_life_fact(item, id, "death", *death);
      };
      if (const LifeDates* g = all_life_dates.ready()) {
        if (auto owner = g->owners.find(id)) put_life(g->lives[*owner].first, g->lives[*owner].second);
      } else {
        auto life = life_dates->of(id);
        if (!life) return fail(life.error());
        put_life(life->first, life->second);
      }
      item += "]}";
      runs.item_done();
      // Sized once from the first summaries, with room for relationships of plain ids and words,
      // unless the people are handed on. What stays unused is never touched.
      if (++rows == 64 && !runs.streaming()) {
        out.reserve(out.size() / rows * std::max(people_rows, rows) * 5 / 4 + relationship_rows * 256 + 4096);
        prefer_huge_pages(out);
      }
      return {};
    });
    if (!st) return fail(st.error());
    runs.finish();
  }
  out += "],\"relationships\":[";
  if (auto st = relationships.put(conn, out, stream); !st) return fail(st.error());
  out += "],\"homePersonId\":";
  auto home = home_person_id_from(conn);
  if (!home) return fail(home.error());
  write_json(out, *home);
  out.push_back('}');
  return answer;
}

}  // namespace

Result<JsonText> load_tree_core_json(const Store& store, std::string_view tree_id, base::ListStream* stream) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // The first life dates and the relationships are read in passes of their own while the people are
  // written.
  Opener open = readers_of(store, tree_id);
  return base::write_handing_on(stream, [&](base::ListStream* to) { return write_tree_core(*conn, open, to); });
}

}  // namespace db
