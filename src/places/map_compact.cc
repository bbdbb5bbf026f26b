#include "places/map_compact.h"

// The map read once for a tree and filter and kept: the page asks for the compact map and then for
// the people of the entry the user opens, each of which would otherwise read every fact again.
#include <memory>
#include <optional>
#include <string>

#include "db/file_watch.h"
#include "places/lookups.h"
#include "places/map_gathered.h"
#include "places/tree_lands.h"

namespace places {

namespace {

struct Kept {
  std::optional<CandidateCache::File> gazetteer_file;
  PlaceMapFilter filter;
  int64_t version = 0;
  // Held open so that its data version counts every commit made to the tree since the read.
  db::Connection conn;
  std::shared_ptr<const map_detail::Gathered> map;
};

db::KeptLists<Kept>& kept_lists() {
  static db::KeptLists<Kept> lists;
  return lists;
}

bool same_filter(const PlaceMapFilter& a, const PlaceMapFilter& b) {
  return a.event_kinds == b.event_kinds && a.location_query == b.location_query && a.year_start == b.year_start &&
         a.year_end == b.year_end && a.person_ids == b.person_ids;
}

// The map of the tree under the filter: the kept one while the tree and the gazetteer are as they
// were when it was read, else read afresh (and kept).
Result<std::shared_ptr<const map_detail::Gathered>> kept_map(const Store& store, const Gazetteer& gazetteer,
                                                             std::string_view tree_id, const PlaceMapFilter& filter) {
  auto from = kept_from(store, gazetteer, tree_id);
  if (!from) return fail(from.error());
  const auto& [path, file, gazetteer_file] = *from;

  // One read of a tree at a time: a second caller waits for the map the first one reads, then uses it.
  auto hold = kept_lists().hold(path);
  if (Kept* kept = hold.kept(file);
      kept && gazetteer_file && kept->gazetteer_file == gazetteer_file && same_filter(kept->filter, filter)) {
    auto version = db::data_version(kept->conn);
    if (version && *version == kept->version) return kept->map;
  }
  hold.drop();
  auto lands = tree_lands(store, gazetteer, tree_id);
  if (!lands) return fail(lands.error());
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  // Read before the facts: a change made in between is in the map and still makes the next call
  // read it again, which is only some work more.
  auto version = db::data_version(*conn);
  if (!version) return fail(version.error());
  hold.count_read();
  auto gathered = map_detail::gather(*conn, gazetteer, filter, std::move(*lands));
  if (!gathered) return fail(gathered.error());
  auto kinds = conn->prepare("SELECT DISTINCT kind FROM facts ORDER BY kind");
  if (!kinds) return fail(kinds.error());
  auto& fact_kinds = (*gathered)->fact_kinds;
  if (auto st = db::for_each_row(*kinds, [&](const db::Statement& row) { fact_kinds.emplace_back(row.text_view(0)); });
      !st) {
    return fail(st.error());
  }
  std::shared_ptr<const map_detail::Gathered> map = std::move(*gathered);
  if (gazetteer_file) {
    hold.keep(Kept{.gazetteer_file = gazetteer_file,
                   .filter = filter,
                   .version = *version,
                   .conn = std::move(*conn),
                   .map = map},
              file);
  }
  return map;
}

}  // namespace

Result<db::JsonText> map_compact_answer(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                        const PlaceMapFilter& filter) {
  auto map = kept_map(store, gazetteer, tree_id, filter);
  if (!map) return fail(map.error());
  return map_compact_text(**map);
}

Result<db::JsonText> map_people_answer(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                       const PlaceMapFilter& filter, std::string_view entry_id) {
  auto map = kept_map(store, gazetteer, tree_id, filter);
  if (!map) return fail(map.error());
  // The page looks an id up in the places first, then in the countries.
  for (const auto* list : {&(*map)->places, &(*map)->countries}) {
    for (const auto& entry : *list) {
      if (entry.bucket.id == entry_id) return map_people_text((*map)->ids(entry.people));
    }
  }
  return fail("Unknown map place");
}

db::KeptTrees& kept_maps() { return kept_lists(); }

}  // namespace places
