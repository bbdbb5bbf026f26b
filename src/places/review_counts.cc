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
  std::string path;
  db::FileIdentity file;
  CandidateCache::File gazetteer_file;
  TreeMark mark;
  PlaceResolutionSummary summary;
  // The counts' own handle on the gazetteer file: it outlives the call that read them.
  Gazetteer gazetteer;
  std::unique_ptr<PlaceMemo> memo;         // looks up in `gazetteer`, so the two stay where they are
  std::shared_ptr<const TreeLands> lands;  // as the counts read the texts
};

std::mutex kept_mutex;
std::unique_ptr<Kept> kept;  // under kept_mutex
uint64_t reads = 0;          // under kept_mutex

void add(PlaceResolutionSummary& to, const PlaceResolutionSummary& part, bool away) {
  const auto step = [away](uint64_t& count, uint64_t by) { count = away ? count - by : count + by; };
  step(to.unresolved, part.unresolved);
  step(to.ambiguous, part.ambiguous);
  step(to.resolved, part.resolved);
  step(to.reviewed, part.reviewed);
  step(to.skipped, part.skipped);
}

}  // namespace

uint64_t review_summary_reads() {
  std::lock_guard lock(kept_mutex);
  return reads;
}

void forget_review_summary() {
  std::lock_guard lock(kept_mutex);
  kept.reset();
}

Result<PlaceResolutionSummary> review_summary(const Store& store, const Gazetteer& gazetteer,
                                              std::string_view tree_id) {
  auto from = kept_from(store, gazetteer, tree_id);
  if (!from) return fail(from.error());
  const auto& [path, file, gazetteer_file] = *from;

  // One count at a time: a second caller waits for the counts the first one reads, then uses them.
  std::lock_guard lock(kept_mutex);
  if (kept && file && gazetteer_file && kept->path == path && kept->file == *file &&
      kept->gazetteer_file == *gazetteer_file && tree_as_marked(kept->mark)) {
    return kept->summary;
  }
  kept.reset();
  // Marked before the counts' snapshot: a change made in between is counted and still makes the
  // next call count again, which is only some work more.
  std::optional<TreeMark> mark;
  if (file && gazetteer_file) {
    auto now = mark_tree(store, tree_id, path, *file);
    if (!now) return fail(now.error());
    mark = *now;
  }
  ++reads;
  // The counts that follow a decision read its text as the counts were read.
  auto lands = tree_lands(store, gazetteer, tree_id);
  if (!lands) return fail(lands.error());
  auto summary = read_review_summary(store, gazetteer, tree_id, *lands);
  if (!summary) return fail(summary.error());
  // Nothing tells a later state of these files from this one otherwise: the counts are not kept.
  if (mark) {
    kept = std::make_unique<Kept>(Kept{.path = path,
                                       .file = *file,
                                       .gazetteer_file = *gazetteer_file,
                                       .mark = *mark,
                                       .summary = *summary,
                                       .gazetteer = gazetteer,
                                       .memo = nullptr});
    kept->lands = *lands;
    kept->memo = std::make_unique<PlaceMemo>(kept->gazetteer, std::move(*lands));
  }
  return *summary;
}

SummaryFollower::SummaryFollower(const db::Connection& conn, const TreeMark& now, std::string_view fact_id)
    : lock_(kept_mutex, std::try_to_lock) {
  following_ = lock_.owns_lock() && kept && kept->mark == now && count(conn, fact_id, before_);
  if (lock_.owns_lock() && !following_) kept.reset();
}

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
  auto list = CandidateCache::shared().find(kept->gazetteer_file, place);
  if (list && kept->lands) list = in_tree(list, *kept->lands);
  if (!list) {
    auto looked_up = kept->memo->candidate_list(place);
    if (!looked_up) return false;
    list = *looked_up;
  }
  count_by_candidates(into, list->items.size(), 1);
  return true;
}

void SummaryFollower::follow(const db::Connection& conn, std::string_view fact_id) {
  if (!following_) return;
  PlaceResolutionSummary after;
  if (!count(conn, fact_id, after)) {
    drop();
    return;
  }
  add(kept->summary, before_, true);
  add(kept->summary, after, false);
}

void SummaryFollower::committed(const TreeMark& mark) {
  if (following_) kept->mark = mark;
}

void SummaryFollower::drop() {
  if (following_) kept.reset();
  following_ = false;
}

}  // namespace places
