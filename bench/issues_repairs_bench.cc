// Repairs on a generated tree of 10,000 people. Each repair lists the whole tree's issues again to
// find its issue, so this is the time the page waits for one approved change; the undo that puts the
// tree back between iterations is timed separately.

#include <benchmark/benchmark.h>

#include "db/changes.h"
#include "db/people.h"
#include "issues/list_issues.h"
#include "issues/repairs.h"
#include "issues/undo.h"
#include "issues_tree_gen.h"

namespace {

// Seed 7 gives one tree of 10,000 people, built on the first call and shared by all five
// benchmarks; run_repair undoes each repair before its next iteration.
issues_bench::GeneratedTree& tree() {
  static issues_bench::GeneratedTree t = issues_bench::generate_tree(10000, 7);
  return t;
}

// The pointer points into list and is valid only while list lives. Dismissed issues are skipped,
// and with_candidate also requires a merge candidate, which merge_pair dereferences.
const issues::Issue* first_of(const std::vector<issues::Issue>& list, const std::string& kind,
                              bool with_candidate = false) {
  for (const auto& i : list) {
    if (i.kind == kind && !i.dismissed && (!with_candidate || i.merge_candidate)) return &i;
  }
  return nullptr;
}

// The repair to time for one issue, and its request.
using Repair = Result<std::string> (*)(const issues_bench::GeneratedTree&, const issues::Issue&);

Result<std::string> remove_fact(const issues_bench::GeneratedTree& t, const issues::Issue& i) {
  return issues::by_key::approve_issue(t.store, t.tree_id, i.key, i.revision);
}

// Merges the candidate's duplicate into its survivor, with a merge plan whose primary name is the
// survivor's current name.
Result<std::string> merge_pair(const issues_bench::GeneratedTree& t, const issues::Issue& i) {
  issues::ResolutionInput input{
      "merge_people",          {}, {}, {}, {}, i.merge_candidate->survivor_id, i.merge_candidate->duplicate_id,
      issues::MergePlanInput{}};
  auto survivor = db::get_person(t.store, t.tree_id, i.merge_candidate->survivor_id);
  input.merge_plan->primary_name = survivor->name;
  return issues::by_key::apply_issue_resolution_inner(t.store, t.tree_id, i.key, i.revision, input);
}

// The first birth fact with a place becomes the preferred one, and each later one becomes an
// alternative marked "unresolved_conflict"; births at A, B and C give A preferred, with B and C as
// alternatives.
Result<std::string> review_birthplace(const issues_bench::GeneratedTree& t, const issues::Issue& i) {
  auto person = db::get_person(t.store, t.tree_id, i.person_ids[0]);
  issues::BirthplaceResolutionInput input;
  for (const auto& f : person->facts) {
    if (f.kind != "birth" || f.place.empty()) continue;
    if (input.preferred_fact_id.empty()) {
      input.preferred_fact_id = f.id;
    } else {
      input.alternatives.push_back({f.id, "unresolved_conflict"});
    }
  }
  return issues::by_key::resolve_birthplace_conflict(t.store, t.tree_id, i.key, i.revision, input);
}

// Each iteration lists issues with the timer paused. With time_undo false only the repair is
// timed, otherwise only the undo. Any failure ends the benchmark with its error.
void run_repair(benchmark::State& state, const std::string& kind, bool with_candidate, Repair repair, bool time_undo) {
  auto& t = tree();
  for (auto _ : state) {
    state.PauseTiming();
    auto list = issues::list_issues(t.store, t.tree_id);
    const issues::Issue* issue = list ? first_of(*list, kind, with_candidate) : nullptr;
    if (!issue) {
      state.SkipWithError("no issue of that kind in the generated tree");
      return;
    }
    if (!time_undo) state.ResumeTiming();
    auto change = repair(t, *issue);
    if (!time_undo) state.PauseTiming();
    if (!change) {
      state.SkipWithError(change.error().c_str());
      return;
    }
    if (time_undo) state.ResumeTiming();
    auto undone = issues::undo_change(t.store, t.tree_id, *change);
    if (time_undo) state.PauseTiming();
    if (!undone) {
      state.SkipWithError(undone.error().c_str());
      return;
    }
    // Every iteration begins with PauseTiming, so the timer has to be running again when it ends.
    state.ResumeTiming();
  }
}

void BM_RemoveConflictingFact(benchmark::State& s) { run_repair(s, "chronology", false, remove_fact, false); }
void BM_MergeDuplicatePair(benchmark::State& s) { run_repair(s, "duplicate", true, merge_pair, false); }
void BM_ReviewBirthplace(benchmark::State& s) { run_repair(s, "birthplace", false, review_birthplace, false); }
// Makes the same merge as BM_MergeDuplicatePair but times only its undo.
void BM_UndoMerge(benchmark::State& s) { run_repair(s, "duplicate", true, merge_pair, true); }
void BM_UndoFactRemoval(benchmark::State& s) { run_repair(s, "chronology", false, remove_fact, true); }

BENCHMARK(BM_RemoveConflictingFact)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_MergeDuplicatePair)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReviewBirthplace)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UndoMerge)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_UndoFactRemoval)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
