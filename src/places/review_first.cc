#include "places/review_first.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "places/lookups.h"
#include "places/tree_lands.h"

namespace places {

namespace {

// One fact of the people of one name, kept until all of theirs are read.
struct Found {
  std::string fact_id, person_id, kind, date_text, place, status;
  size_t person = 0;  // of the walk's people of this name
};

// The names of up to three people at the other end of the person's relationships, as the queue
// gives them: first of those that start at the person, then of those that only end there, each in
// the order they were recorded; one whose other end is no person names nobody.
Result<std::string> family_context(db::Statement& stmt, std::string_view person_id) {
  stmt.reset();
  stmt.bind(1, person_id);
  std::string names;
  for (bool first = true;; first = false) {
    auto row = stmt.step();
    if (!row) return fail(row.error());
    if (!*row) break;
    if (!first) names += ", ";
    names += stmt.text_view(0);
  }
  return names;
}

}  // namespace

Result<db::JsonText> review_first(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                  const PlaceReviewFilter& filter, int64_t count) {
  if (count < 0 || count > kReviewWindowMost) return fail("Invalid review window");
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // One snapshot, as the queue is read.
  if (auto st = conn->exec("BEGIN"); !st) return fail(st.error());
  struct Ender {
    const db::Connection& conn;
    ~Ender() { (void)conn.exec("COMMIT"); }
  } ender{*conn};

  auto people = conn->prepare("SELECT id,name FROM people ORDER BY name");
  if (!people) return fail(people.error());
  auto facts = conn->prepare(
      "SELECT f.id,f.kind,f.date_text,f.place,r.fact_id IS NOT NULL,r.status FROM facts f "
      "LEFT JOIN place_resolutions r ON r.fact_id=f.id WHERE f.person_id=?1");
  if (!facts) return fail(facts.error());
  auto family = conn->prepare(
      "SELECT p2.name FROM relationships r JOIN people p2 ON p2.id=CASE WHEN r.from_id=?1 THEN r.to_id "
      "ELSE r.from_id END WHERE r.from_id=?1 OR r.to_id=?1 ORDER BY r.from_id<>?1, r.rowid LIMIT 3");
  if (!family) return fail(family.error());

  // The first items must come at once: the tree's lands are used when they are already worked out,
  // and otherwise the texts are read on their own until the queue's first window replaces them.
  const auto lands = kept_tree_lands(store, gazetteer, tree_id);
  PlaceMemo memo(gazetteer, lands);
  const auto gazetteer_file = CandidateCache::file_of(gazetteer);
  auto list_of = [&](std::string_view text) -> Result<std::shared_ptr<const CandidateList>> {
    if (gazetteer_file) {
      if (auto kept = CandidateCache::shared().find(*gazetteer_file, text)) return lands ? in_tree(kept, *lands) : kept;
    }
    return memo.candidate_list(text);
  };

  const auto wanted = static_cast<size_t>(count);
  std::string out = "{\"items\":[";
  size_t written = 0;
  size_t met = 0;
  // The people of the name now read (the queue orders equal names' facts by date text and fact id
  // across all who bear it), and their facts that go into the queue.
  std::string name;
  std::vector<std::string> group;  // the people's ids
  std::vector<Found> found;
  auto write_group = [&]() -> Status {
    std::ranges::sort(found, [](const Found& a, const Found& b) {
      if (int c = a.date_text.compare(b.date_text); c != 0) return c < 0;
      return a.fact_id < b.fact_id;
    });
    std::vector<std::optional<std::string>> contexts(group.size());
    PlaceReviewItem item;
    for (const Found& fact : found) {
      if (written == wanted) break;
      if (!contexts[fact.person]) {
        auto context = family_context(*family, group[fact.person]);
        if (!context) return fail(context.error());
        contexts[fact.person] = std::move(*context);
      }
      auto candidates = list_of(fact.place);
      if (!candidates) return fail(candidates.error());
      item.fact_id = fact.fact_id;
      item.person_id = fact.person_id;
      item.person_name = name;
      item.event_type = fact.kind;
      item.event_date = fact.date_text;
      item.raw_place = fact.place;
      item.family_context = *contexts[fact.person];
      item.reason = reason_for((*candidates)->items.size());
      item.status = fact.status;
      item.candidates = *candidates;
      if (written++) out.push_back(',');
      write_json(out, item);
    }
    group.clear();
    found.clear();
    return {};
  };

  bool reached = true;
  while (written < wanted) {
    auto row = people->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::string_view person_name = people->text_view(1);
    if (!group.empty() && person_name != name) {
      if (auto st = write_group(); !st) return fail(st.error());
      if (written == wanted) break;
    }
    if (group.empty()) name = person_name;
    group.emplace_back(people->text_view(0));
    facts->reset();
    facts->bind(1, group.back());
    while (true) {
      auto fact = facts->step();
      if (!fact) return fail(fact.error());
      if (!*fact) break;
      ++met;
      // The same tests as the queue's, fact by fact.
      const std::string_view place = facts->text_view(3);
      if (is_blank_place(place)) continue;
      const std::string_view kind = facts->text_view(1);
      if (!filter.event_type.empty() && kind != filter.event_type) continue;
      const std::string status = facts->int64(4) ? facts->text(5) : "pending";
      if (!status_listed(filter, status)) continue;
      if (looks_at_candidates(filter)) {
        auto candidates = list_of(place);
        if (!candidates) return fail(candidates.error());
        if (!candidates_pass(filter, (*candidates)->items)) continue;
      }
      found.push_back(Found{.fact_id = facts->text(0),
                            .person_id = group.back(),
                            .kind = std::string(kind),
                            .date_text = facts->text(2),
                            .place = std::string(place),
                            .status = status,
                            .person = group.size() - 1});
    }
    if (met > kFirstItemsReach) {
      reached = false;
      break;
    }
  }
  if (reached && written < wanted && !group.empty()) {
    if (auto st = write_group(); !st) return fail(st.error());
  }
  if (!reached) return db::JsonText{"{\"items\":null}"};
  out += "]}";
  return db::JsonText{std::move(out)};
}

}  // namespace places
