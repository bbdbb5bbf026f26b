#include "places/tree_lands.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/text.h"
#include "db/changes.h"
#include "db/file_watch.h"
#include "places/lookups.h"

namespace places {

namespace {

// What tells one state of a tree's places from another: its file, and its edit counter, which every
// recorded edit of its facts moves (place decisions, which leave the facts be, do not).
struct State {
  std::string path;
  db::FileIdentity file;
  int64_t revision = 0;
  CandidateCache::File gazetteer_file;
  bool operator==(const State&) const = default;
};

std::mutex kept_mutex;
std::optional<std::pair<State, std::shared_ptr<const TreeLands>>> kept;  // under kept_mutex

Result<std::optional<State>> state_of(const Store& store, const Gazetteer& gazetteer, std::string_view tree_id,
                                      const db::Connection& conn) {
  auto from = kept_from(store, gazetteer, tree_id);
  if (!from) return fail(from.error());
  auto revision = db::revision(conn);
  if (!from->file || !from->gazetteer_file || !revision) return std::optional<State>();
  return std::optional<State>(State{from->path, *from->file, *revision, *from->gazetteer_file});
}

Result<TreeLands> read_lands(const db::Connection& conn, const Gazetteer& gazetteer) {
  auto stmt = conn.prepare("SELECT place FROM facts");
  if (!stmt) return fail(stmt.error());
  std::unordered_map<std::string, int64_t, base::TextHash, std::equal_to<>> counted;
  while (true) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::string_view text = stmt->text_view(0);
    if (is_blank_place(text)) continue;
    auto it = counted.find(text);
    if (it == counted.end()) it = counted.emplace(std::string(text), 0).first;
    ++it->second;
  }
  std::vector<std::pair<std::string_view, int64_t>> texts(counted.begin(), counted.end());
  return lands_of_texts(gazetteer, texts);
}

}  // namespace

Result<TreeLands> lands_of_texts(const Gazetteer& gazetteer,
                                 const std::vector<std::pair<std::string_view, int64_t>>& texts) {
  CandidateMatcher matcher(gazetteer);
  TreeLands lands;
  std::vector<int64_t> facts;  // by the text's number in the matcher
  // By the same number: the first form of the text's first piece, where more pieces follow it.
  std::vector<std::string> named_first;
  for (const auto& [text, count] : texts) {
    if (is_blank_place(text)) continue;
    const uint32_t number = matcher.add(text);
    if (number >= facts.size()) {
      facts.resize(number + 1, 0);
      named_first.resize(number + 1);
      const auto pieces = piece_forms(text);
      if (pieces.size() >= 2 && !pieces.front().starts_with('~'))
        named_first[number] = pieces.front().substr(0, pieces.front().find('|'));
    }
    facts[number] += count;
    lands.facts += count;
  }
  if (auto st = matcher.finish(); !st) return fail(st.error());
  auto opened = gazetteer.connection();
  if (!opened) return fail(opened.error());
  GazetteerLookups lookups(*opened);
  for (uint32_t number = 0; number < facts.size(); ++number) {
    const auto& list = *matcher.list(number);
    const auto& items = list.items;
    if (items.size() != 1) continue;
    const PlaceCandidate& answer = items.front();
    // A bare name leaves its place open, even where the gazetteer knows only one of that name: the
    // lands are what it is weighed by, not evidence of their own. An area the text names in so
    // many words is, even where the town before it is unknown ("Kiczki, Mazowieckie, Poland"), and a
    // country's name names the country whatever villages abroad share it.
    const bool area = answer.locality.empty();
    const bool country = area && answer.county.empty() && answer.region.empty();
    const auto& open = list.open.places;
    // So does a town large enough to stand on its own name: a family that writes only "Lyon" and
    // "Marseille" for the towns it lived in lies where those towns are.
    constexpr int64_t kKnownOnItsOwn = 100'000;
    const bool large_town = !area && std::any_of(open.begin(), open.end(), [&](const Namesake& n) {
      return n.place.id == answer.id && n.population >= kKnownOnItsOwn;
    });
    const bool settled = (open.empty() && answer.confidence == "high") || country || large_town ||
                         (area && (open.empty() || (open.size() == 1 && open.front().place.id == answer.id)));
    if (named_first[number].empty() && !settled) continue;
    auto place = lookups.place(answer.id);
    if (!place) return fail(place.error());
    std::optional<std::string> admin1 = *place ? (*place)->admin1_code : std::nullopt;
    if (!named_first[number].empty()) {
      lands.named[named_first[number]].insert(answer.country_code);
      if (admin1) lands.named_regions[named_first[number]].emplace(answer.country_code, *admin1);
    }
    if (!settled) continue;
    lands.countries[answer.country_code] += facts[number];
    lands.total += facts[number];
    // Where in its country the family lived is told by the places it names in full, not by the
    // cities everyone knows.
    if (large_town && !(open.empty() && answer.confidence == "high")) continue;
    if (admin1) lands.regions[{answer.country_code, *admin1}] += facts[number];
    if (!area || !answer.county.empty()) {
      auto extra = lookups.extra(answer.id);
      if (!extra) return fail(extra.error());
      if (auto county = county_of(answer.id, answer.county.empty() ? "locality" : "county", extra->parent_id);
          !county.empty())
        lands.counties[county] += facts[number];
    }
  }
  return lands;
}

Result<std::shared_ptr<const TreeLands>> tree_lands(const Store& store, const Gazetteer& gazetteer,
                                                    std::string_view tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return fail(conn.error());
  auto state = state_of(store, gazetteer, tree_id, *conn);
  if (!state) return fail(state.error());
  std::lock_guard lock(kept_mutex);
  if (*state && kept && kept->first == **state) return kept->second;
  auto lands = read_lands(*conn, gazetteer);
  if (!lands) return fail(lands.error());
  auto shared = std::make_shared<const TreeLands>(std::move(*lands));
  if (*state) kept.emplace(**state, shared);
  return shared;
}

std::shared_ptr<const TreeLands> kept_tree_lands(const Store& store, const Gazetteer& gazetteer,
                                                 std::string_view tree_id) {
  auto conn = store.tree(tree_id);
  if (!conn) return nullptr;
  auto state = state_of(store, gazetteer, tree_id, *conn);
  if (!state || !*state) return nullptr;
  std::lock_guard lock(kept_mutex);
  return kept && kept->first == **state ? kept->second : nullptr;
}

void forget_tree_lands() {
  std::lock_guard lock(kept_mutex);
  kept.reset();
}

}  // namespace places
