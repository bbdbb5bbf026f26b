#include "places/review_counts.h"

#include <memory>
#include <optional>
#include <string>

#include "db/file_watch.h"
#include "places/lookups.h"
#include "places/tree_lands.h"

namespace places {

namespace {

// The counts kept, with what following a decision needs: the candidates of a place text that no
// undecided fact had when they were counted.
struct Kept {
  CandidateCache::File gazetteer_file;
  TreeMark mark;
  PlaceResolutionSummary summary;
  // The counts' own handle on the gazetteer file: it outlives the call that read them.
  Gazetteer gazetteer;
  std::unique_ptr<PlaceMemo> memo;         // looks up in `gazetteer`, so the two stay where they are
  std::shared_ptr<const TreeLands> lands;  // as the counts read the texts
};

using KeptCounts = db::KeptLists<Kept>;

KeptCounts& kept_lists() {
  static KeptCounts lists;
  return lists;
}

void add(PlaceResolutionSummary& to, const PlaceResolutionSummary& part, bool away) {
  const auto step = [away](uint64_t& count, uint64_t by) { count = away ? count - by : count + by; };
  step(to.unresolved, part.unresolved);
  step(to.ambiguous, part.ambiguous);
  step(to.resolved, part.resolved);
  step(to.reviewed, part.reviewed);
  step(to.skipped, part.skipped);
}

}  // namespace

db::KeptTrees& kept_review_summaries() { return kept_lists(); }

struct SummaryFollower::Held {
  KeptCounts::Hold hold;
  Kept& kept;
};

Result<PlaceResolutionSummary> review_summary(const Store& store, const Gazetteer& gazetteer,
                                              std::string_view tree_id) {
  auto from = kept_from(store, gazetteer, tree_id);
  if (!from) return fail(from.error());
  const auto& [path, file, gazetteer_file] = *from;

  // One count of a tree at a time: a second caller waits for the counts the first one reads, then
  // uses them.
  auto hold = kept_lists().hold(path);
  if (Kept* kept = hold.kept(file);
      kept && gazetteer_file && kept->gazetteer_file == *gazetteer_file && tree_as_marked(path, kept->mark)) {
    return kept->summary;
  }
  hold.drop();
  // Marked before the counts' snapshot: a change made in between is counted and still makes the
  // next call count again, which is only some work more.
  std::optional<TreeMark> mark;
  if (file && gazetteer_file) {
    auto now = mark_tree(store, tree_id, path, *file);
    if (!now) return fail(now.error());
    mark = *now;
  }
  hold.count_read();
  // The counts that follow a decision read its text as the counts were read.
  auto lands = tree_lands(store, gazetteer, tree_id);
  if (!lands) return fail(lands.error());
  auto summary = read_review_summary(store, gazetteer, tree_id, *lands);
  if (!summary) return fail(summary.error());
  // Nothing tells a later state of these files from this one otherwise: the counts are not kept.
  if (mark) {
    Kept& kept = hold.keep(Kept{.gazetteer_file = *gazetteer_file,
                                .mark = *mark,
                                .summary = *summary,
                                .gazetteer = gazetteer,
                                .memo = nullptr,
                                .lands = *lands},
                           file);
    // Made where the counts stay: it looks up in their gazetteer.
    kept.memo = std::make_unique<PlaceMemo>(kept.gazetteer, std::move(*lands));
  }
  return *summary;
}

SummaryFollower::SummaryFollower(const std::string& path, const db::Connection& conn, const TreeMark& now,
                                 std::string_view fact_id) {
  auto hold = kept_lists().try_hold(path);
  if (!hold) return;
  Kept* kept = hold->get();
  if (!kept || !(kept->mark == now)) {
    hold->drop();
    return;
  }
  held_ = std::make_unique<Held>(Held{std::move(*hold), *kept});
  if (!count(conn, fact_id, before_)) drop();
}

SummaryFollower::~SummaryFollower() = default;

bool SummaryFollower::count(const db::Connection& conn, std::string_view fact_id, PlaceResolutionSummary& into) {
  auto stmt = conn.prepare(
      "SELECT f.place,r.status FROM facts f LEFT JOIN place_resolutions r ON r.fact_id=f.id WHERE f.id=?1");
  if (!stmt) return false;
  stmt->bind(1, fact_id);
  auto row = stmt->step();
  if (!row) return false;
  // A fact that is not there counts nowhere.
  if (!*row) return true;
  const std::string place = stmt->text(0);
  if (is_blank_place(place)) return true;
  const std::string status = stmt->optional_text(1).value_or("");
  if (count_by_decision(into, status, 1)) return true;
  // The lists the counting matched went to the shared cache, as the texts alone read them; a text it
  // never matched is looked up. Either is read as the tree's lands were when counted.
  auto list = CandidateCache::shared().find(held_->kept.gazetteer_file, place);
  if (list && held_->kept.lands) list = in_tree(list, *held_->kept.lands);
  if (!list) {
    auto looked_up = held_->kept.memo->candidate_list(place);
    if (!looked_up) return false;
    list = *looked_up;
  }
  count_by_candidates(into, list->items.size(), 1);
  return true;
}

void SummaryFollower::follow(const db::Connection& conn, std::string_view fact_id) {
  if (!held_) return;
  PlaceResolutionSummary after;
  if (!count(conn, fact_id, after)) return drop();
  add(held_->kept.summary, before_, true);
  add(held_->kept.summary, after, false);
}

void SummaryFollower::committed(const TreeMark& mark) {
  if (held_) held_->kept.mark = mark;
}

void SummaryFollower::drop() {
  if (held_) held_->hold.drop();
  held_.reset();
}

}  // namespace places
