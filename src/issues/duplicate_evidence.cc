#include "issues/duplicate_evidence.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <tuple>

#include "base/dates.h"
#include "base/text.h"
#include "db/records.h"
#include "issues/duplicate_keys.h"
#include "issues/normalize.h"
#include "issues/parallel.h"
#include "issues/relatives.h"
#include "issues/rules.h"

namespace issues {
namespace {

// The relatives' groups, in the order of `Relatives`.
constexpr std::string_view kGroups[] = {"parents", "children", "spouses or partners", "siblings"};

bool sorted_shared(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  auto x = a.begin();
  auto y = b.begin();
  while (x != a.end() && y != b.end()) {
    if (*x < *y) {
      ++x;
    } else if (*y < *x) {
      ++y;
    } else {
      return true;
    }
  }
  return false;
}

bool sorted_disjoint_nonempty(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  return !a.empty() && !b.empty() && !sorted_shared(a, b);
}

// The text between the quotes that the JSON writer gives for `text`.
std::string json_inner(std::string_view text) {
  std::string out;
  db::write_json(out, text);
  return out.substr(1, out.size() - 2);
}

struct Classification {
  std::string_view title;
  std::string_view confidence;
  std::string_view explanation;
};

constexpr Classification kClasses[] = {
    {"Conflicting evidence / unlikely duplicate", "low",
     "Family or biographical evidence conflicts with the name match. Different parents can reflect adoption, "
     "step-parenting, or an error, but this record pair is not eligible for a merge suggestion."},
    {"Strong duplicate candidate", "high",
     "Several deterministic identifiers align, including a family connection. This is an evidence "
     "classification, not a calibrated probability; confirm original sources before merging."},
    {"Possible duplicate requiring review", "medium",
     "Names and birth years align, but the available family, place, and source evidence is not sufficient to "
     "establish identity."},
    {"Insufficient evidence", "low",
     "The names align, but dates or family evidence are incomplete. Do not infer identity from the name alone."},
};
constexpr size_t kStrong = 1;
static_assert(std::size(kClasses) == DuplicateEvidence::kClassifications);

constexpr std::string_view kStatuses[] = {"Unknown", "Supporting", "Contradiction"};

constexpr std::string_view kSexLine = "Contradiction: recorded sex differs \u2014 ";
constexpr std::string_view kDeathsLine = "Contradiction: recorded death date ranges do not overlap.";
constexpr std::string_view kDiedFirstLine =
    "Contradiction: one record's death is dated before the other's birth \u2014 ";
constexpr std::string_view kPlacesLine =
    "Contradiction: recorded birth or death places differ; historical jurisdictions and migrations still need "
    "review.";
constexpr std::string_view kDirectLine =
    "Contradiction: the records are directly linked in this tree, so they should not be merged as duplicates.";
constexpr std::string_view kUnknownYearsLine =
    "Unknown: one or both birth dates are absent or too imprecise to compare.";

// The line of a pair one of whose records died before the other was born: the death's date text
// against the birth's, each on its record's side.
std::string died_first_line(const PersonRow& a, const PersonRow& b, int died_first) {
  const PersonRow& dead = died_first == 1 ? a : b;
  const PersonRow& born = died_first == 1 ? b : a;
  const FactRow* death = first_fact(dead, "death");
  const FactRow* birth = dated_birth(born);
  const std::string death_text = concat({"d. ", death ? death->date_text : ""});
  const std::string birth_text = concat({"b. ", birth ? birth->date_text : ""});
  return concat(
      {kDiedFirstLine, died_first == 1 ? death_text : birth_text, " / ", died_first == 1 ? birth_text : death_text});
}

// Texts put together on their way into an issue's text; one set per thread, so that the pairs of
// a list can be measured and written on several threads at once.
struct Scratch {
  std::string key;
  std::string fingerprint;
  std::string measured;
};

Scratch& scratch_texts() {
  thread_local Scratch scratch;
  return scratch;
}

}  // namespace

// What one person brings to the text of every pair it is in.
struct DuplicateEvidence::Side {
  const PersonRow* person = nullptr;
  PersonKeys keys;
  std::string labels[4];       // the relatives' evidence texts
  std::string json_labels[4];  // the same, as written inside a JSON string
  size_t cited = 0;
  size_t score = 0;
};

// What one person brings to every pair's classification, kept small and in one place: a one-name
// study classifies tens of millions of pairs, each reading two people's. Texts are numbered, and the
// lists are runs of `numbers_`.
struct DuplicateEvidence::Facet {
  std::optional<int32_t> birth_year;
  std::optional<int32_t> death_lower, death_upper;  // the bounds of the first death fact
  // The last day the first death fact allows and the first day the dated birth allows (yyyymmdd),
  // where they are plain dates with their months; 0 otherwise.
  int32_t death_last_day = 0, birth_first_day = 0;
  bool died = false;  // there is a death fact
  bool made = false;
  uint32_t sex = 0;   // 0: none recorded; else 1 + the number of the lower-cased text
  uint32_t self = 0;  // the node of the person's id
  uint32_t start = 0;
  // How many numbers of each list: relatives by group (nodes, ascending), birth places, death
  // places (numbers of their keys, ascending), and the nodes linked to the person's id (ascending).
  uint32_t count[kLists] = {};
};

// A facet as it is worked out, before its texts are numbered.
struct DuplicateEvidence::Draft {
  uint32_t position = 0;
  std::optional<int32_t> birth_year;
  std::optional<DateBounds> death;
  int32_t death_last_day = 0, birth_first_day = 0;
  std::optional<std::string> sex;
  uint32_t self = 0;
  std::vector<uint32_t> groups[4];
  std::vector<uint32_t> places[2];  // birth, death: the numbers of their keys, ascending
  std::vector<uint32_t> linked;
};

struct DuplicateEvidence::Verdict {
  bool close_years = false;
  bool sex = false;
  bool deaths = false;
  // One record's death is dated before the other's birth: 1 when A's is, 2 when B's is, else 0.
  int died_first = 0;
  bool places = false;
  bool direct = false;
  int status[4] = {-1, -1, -1, -1};  // index into kStatuses, -1 for no line
  size_t classification = 0;
  bool merge = false;
  bool b_survives = false;
};

DuplicateEvidence::DuplicateEvidence(const TreeIndex& index, Use use)
    : index_(index), use_(use), facets_(index.rows().people.size()), raw_places_(0, base::TextNumbers::Keep::views) {
  if (use_ == Use::whole) sides_.resize(facets_.size());
}

DuplicateEvidence::~DuplicateEvidence() = default;

std::span<const uint32_t> DuplicateEvidence::list(const Facet& f, int which) const {
  uint32_t at = f.start;
  for (int k = 0; k < which; ++k) at += f.count[k];
  return std::span<const uint32_t>(numbers_.data() + at, f.count[which]);
}

DuplicateEvidence::Draft DuplicateEvidence::draft(uint32_t position) const {
  Draft d;
  const PersonRow& p = index_.rows().people[position];
  d.position = position;
  d.birth_year = index_.birth_year(p);
  d.death = first_death_bounds(p);
  // A family that named a child after one who had died that same year: the days tell them apart.
  if (d.death && d.death->upper) {
    if (auto days = base::day_span(first_fact(p, "death")->date_text)) d.death_last_day = days->second;
  }
  if (const FactRow* birth = d.birth_year ? dated_birth(p) : nullptr) {
    if (auto days = base::day_span(birth->date_text)) d.birth_first_day = days->first;
  }
  if (!base::is_blank(p.sex)) d.sex = base::ascii_lower(p.sex);
  d.self = index_.node(p.id).value_or(position);
  auto relatives = related_nodes(position, index_);
  d.groups[0] = std::move(relatives.parents);
  d.groups[1] = std::move(relatives.children);
  d.groups[2] = std::move(relatives.partners);
  d.groups[3] = std::move(relatives.siblings);
  // The keys `fact_places` gives, looked up by the facts' texts. A heading's classification never
  // reads them.
  for (const auto& fact : use_ == Use::whole ? std::span<const FactRow>(p.facts) : std::span<const FactRow>()) {
    const int k = fact.kind == "birth" ? 0 : fact.kind == "death" ? 1 : -1;
    if (k < 0) continue;
    const uint32_t key = place_keys_[*raw_places_.find(fact.place)];
    if (key != kNoKey) d.places[k].push_back(key);
  }
  for (auto& places : d.places) {
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
  }
  // A link runs between two people when its ends are their ids, either way round.
  for (size_t r : index_.relationships_at(position)) {
    const auto [from, to] = index_.ends(r);
    if (from == d.self) d.linked.push_back(to);
    if (to == d.self) d.linked.push_back(from);
  }
  std::sort(d.linked.begin(), d.linked.end());
  d.linked.erase(std::unique(d.linked.begin(), d.linked.end()), d.linked.end());
  return d;
}

uint32_t DuplicateEvidence::place(const Draft& d, uint32_t start) {
  Facet& f = facets_[d.position];
  f.birth_year = d.birth_year;
  f.died = d.death.has_value();
  if (d.death) {
    f.death_lower = d.death->lower;
    f.death_upper = d.death->upper;
  }
  f.death_last_day = d.death_last_day;
  f.birth_first_day = d.birth_first_day;
  f.sex = d.sex ? 1 + texts_.number(*d.sex) : 0;
  f.self = d.self;
  f.start = start;
  for (int g = 0; g < 4; ++g) f.count[g] = static_cast<uint32_t>(d.groups[g].size());
  for (int k = 0; k < 2; ++k) f.count[4 + k] = static_cast<uint32_t>(d.places[k].size());
  f.count[6] = static_cast<uint32_t>(d.linked.size());
  uint32_t total = 0;
  for (uint32_t c : f.count) total += c;
  return total;
}

void DuplicateEvidence::copy(const Draft& d) {
  Facet& f = facets_[d.position];
  auto at = numbers_.begin() + f.start;
  for (int g = 0; g < 4; ++g) at = std::copy(d.groups[g].begin(), d.groups[g].end(), at);
  for (int k = 0; k < 2; ++k) at = std::copy(d.places[k].begin(), d.places[k].end(), at);
  std::copy(d.linked.begin(), d.linked.end(), at);
  f.made = true;
}

void DuplicateEvidence::keep(Draft&& d) {
  const auto start = static_cast<uint32_t>(numbers_.size());
  numbers_.resize(start + place(d, start));
  copy(d);
}

void DuplicateEvidence::number_places(uint32_t position) {
  if (use_ != Use::whole) return;
  for (const auto& fact : index_.rows().people[position].facts) {
    if (fact.kind != "birth" && fact.kind != "death") continue;
    if (!raw_places_.add(fact.place).second) continue;
    // A tree repeats a few thousand place texts: each is normalised once.
    const std::string key = normalize(fact.place);
    place_keys_.push_back(key.empty() ? kNoKey : texts_.number(key));
  }
}

const DuplicateEvidence::Facet& DuplicateEvidence::facet(uint32_t position) {
  if (!facets_[position].made) {
    number_places(position);
    keep(draft(position));
  }
  return facets_[position];
}

const DuplicateEvidence::Side& DuplicateEvidence::side(uint32_t position) {
  if (sides_.empty()) sides_.resize(facets_.size());
  auto& slot = sides_[position];
  if (!slot) slot = make_side(position, facet(position));
  return *slot;
}

void DuplicateEvidence::prepare(std::span<const uint64_t> pairs) {
  // The people of the pairs, marked by their place: a one-name study's pairs name each person
  // dozens of times, and a list of them all to sort took half a gigabyte.
  std::vector<bool> in_pair(facets_.size(), false);
  for (uint64_t pair : pairs) {
    in_pair[first_of(pair)] = true;
    in_pair[second_of(pair)] = true;
  }
  std::vector<uint32_t> people;
  for (uint32_t p = 0; p < in_pair.size(); ++p) {
    if (in_pair[p]) people.push_back(p);
  }
  prepare_people(people);
}

void DuplicateEvidence::prepare_people(std::span<const uint32_t> of) {
  std::vector<uint32_t> people;
  for (uint32_t p : of) {
    if (!facets_[p].made) people.push_back(p);
  }
  // Worked out on several threads a block of people at a time, and numbered here: the drafts of a
  // whole one-name study would hold more than its facets.
  constexpr size_t kBlock = 1 << 16;
  std::vector<Draft> drafts;
  for (size_t from = 0; from < people.size(); from += kBlock) {
    const size_t count = std::min(kBlock, people.size() - from);
    drafts.assign(count, Draft{});
    for (size_t k = 0; k < count; ++k) number_places(people[from + k]);
    in_parallel(count, [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) drafts[k] = draft(people[from + k]);
    });
    // Each facet's place among the numbers is given in turn, in the people's order, and the lists
    // copied there on several threads, where the drafts are let go of too.
    size_t at = numbers_.size();
    for (const auto& d : drafts) at += place(d, static_cast<uint32_t>(at));
    numbers_.resize(at);
    in_parallel(count, [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) {
        copy(drafts[k]);
        drafts[k] = Draft{};
      }
    });
  }
  if (use_ != Use::whole) return;
  // Each slot is filled by one thread only; the facets are only read meanwhile.
  in_parallel(people.size(), [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      auto& slot = sides_[people[k]];
      if (!slot) slot = make_side(people[k], facets_[people[k]]);
    }
  });
}

std::unique_ptr<DuplicateEvidence::Side> DuplicateEvidence::make_side(uint32_t position, const Facet& f) const {
  auto made = std::make_unique<Side>();
  Side& s = *made;
  const PersonRow& p = index_.rows().people[position];
  s.person = &p;
  s.keys = keys_of(p, &index_);
  for (int g = 0; g < 4; ++g) {
    auto nodes = list(f, g);
    s.labels[g] = relationship_evidence(std::vector<uint32_t>(nodes.begin(), nodes.end()), index_);
    s.json_labels[g] = json_inner(s.labels[g]);
  }
  s.cited = cited(p);
  s.score = survivor_score(p);
  return made;
}

DuplicateEvidence::Verdict DuplicateEvidence::judge(uint32_t i, uint32_t j, bool places) {
  // Both made before either's lists are read: making one may move the numbers.
  facet(i);
  facet(j);
  const Facet& a = facets_[i];
  const Facet& b = facets_[j];
  const auto& ya = a.birth_year;
  const auto& yb = b.birth_year;
  Verdict v;
  v.close_years = ya && yb && std::abs(static_cast<int64_t>(*ya) - *yb) <= 2;
  const bool parent_conflict = sorted_disjoint_nonempty(list(a, 0), list(b, 0));
  // As `sex_differs` tells: both recorded, and not the same but for case.
  v.sex = a.sex && b.sex && a.sex != b.sex;
  v.deaths = a.died && b.died &&
             ((a.death_upper && b.death_lower && *a.death_upper < *b.death_lower) ||
              (b.death_upper && a.death_lower && *b.death_upper < *a.death_lower));
  // A family that named a later child after one who had died gives two records of one name, one
  // parent and close years: they are told apart by the one having died before the other was born.
  // A record whose own death comes before its own birth has a date wrong somewhere (its
  // chronology issue says so) and tells nothing about the other.
  auto died_before_born = [](const Facet& dead, const Facet& born) {
    if (!dead.death_upper || !born.birth_year) return false;
    if (dead.birth_year && *dead.death_upper < *dead.birth_year) return false;
    if (*dead.death_upper != *born.birth_year) return *dead.death_upper < *born.birth_year;
    return dead.death_last_day != 0 && born.birth_first_day != 0 && dead.death_last_day < born.birth_first_day;
  };
  v.died_first = died_before_born(a, b) ? 1 : died_before_born(b, a) ? 2 : 0;
  if (places) {
    v.places = sorted_disjoint_nonempty(list(a, 4), list(b, 4));
    if (!v.places) v.places = sorted_disjoint_nonempty(list(a, 5), list(b, 5));
  }
  bool any_shared = false;
  for (int g = 0; g < 4; ++g) {
    const auto sa = list(a, g);
    const auto sb = list(b, g);
    if (sa.empty() && sb.empty()) continue;
    if (sa.empty() || sb.empty()) {
      v.status[g] = 0;
    } else if (sorted_shared(sa, sb)) {
      v.status[g] = 1;
      any_shared = true;
    } else {
      v.status[g] = g == 0 ? 2 : 0;
    }
  }
  const bool shared_relative = v.close_years && any_shared;
  const auto linked = list(a, 6);
  v.direct = std::binary_search(linked.begin(), linked.end(), b.self);

  if (v.deaths || v.died_first != 0 || parent_conflict || v.sex || v.direct) {
    v.classification = 0;
  } else if (shared_relative) {
    v.classification = kStrong;
  } else if (v.close_years) {
    v.classification = 2;
  } else {
    v.classification = 3;
  }
  return v;
}

void DuplicateEvidence::decide_merge(Verdict& v, uint32_t i, uint32_t j, const Side& a, const Side& b) const {
  if (v.classification != kStrong) return;
  const Facet& fa = facets_[i];
  const Facet& fb = facets_[j];
  const auto& ya = fa.birth_year;
  const auto& yb = fb.birth_year;
  // The stricter merge test: the checks the classification has not already made.
  bool strong = name_matches(a.keys, b.keys) && ya && yb && std::abs(static_cast<int64_t>(*ya) - *yb) <= 1;
  if (strong && fa.died && fb.died && fa.death_lower && fb.death_lower &&
      std::abs(static_cast<int64_t>(*fa.death_lower) - *fb.death_lower) >= 2) {
    strong = false;
  }
  if (strong) {
    v.merge = true;
    v.b_survives = b.score > a.score;
  }
}

void DuplicateEvidence::fingerprint(std::string& out, uint32_t i, uint32_t j) const {
  const auto& people = index_.rows().people;
  const PersonRow& a = people[i];
  const PersonRow& b = people[j];
  auto ra = index_.relationships_at(i);
  auto rb = index_.relationships_at(j);
  const auto& rels = index_.rows().relationships;
  out.clear();
  out += std::to_string(a.version);
  out += ':';
  out += std::to_string(b.version);
  out += ':';
  // Both position lists are ascending: merged, each relationship once, in relationship order.
  size_t x = 0;
  size_t y = 0;
  bool first = true;
  while (x < ra.size() || y < rb.size()) {
    size_t p;
    if (y == rb.size() || (x < ra.size() && ra[x] < rb[y])) {
      p = ra[x++];
    } else if (x == ra.size() || rb[y] < ra[x]) {
      p = rb[y++];
    } else {
      p = ra[x++];
      ++y;
    }
    const auto& r = rels[p];
    if (!first) out += '|';
    first = false;
    out.append(r.id).append(1, ':').append(r.from_id).append(1, ':').append(r.to_id).append(1, ':').append(r.kind);
  }
}

Issue DuplicateEvidence::issue(uint64_t pair, int64_t revision) {
  const uint32_t i = first_of(pair);
  const uint32_t j = second_of(pair);
  Verdict v = judge(i, j);
  const Side& a = side(i);
  const Side& b = side(j);
  decide_merge(v, i, j, a, b);
  const PersonRow& pa = *a.person;
  const PersonRow& pb = *b.person;

  std::vector<std::string> evidence;
  evidence.push_back(concat({"Supporting: matching recorded name \u2014 ", pa.name, " / ", pb.name}));
  if (v.close_years) {
    evidence.push_back("Supporting: close birth years \u2014 " + base::year_text(*facets_[i].birth_year) + " / " +
                       base::year_text(*facets_[j].birth_year));
  } else {
    evidence.emplace_back(kUnknownYearsLine);
  }
  for (int g = 0; g < 4; ++g) {
    if (v.status[g] < 0) continue;
    evidence.push_back(std::string(kStatuses[v.status[g]]) + ": " + std::string(kGroups[g]) + " \u2014 " + a.labels[g] +
                       " / " + b.labels[g]);
  }
  if (v.sex) evidence.push_back(concat({kSexLine, pa.sex, " / ", pb.sex}));
  if (v.deaths) evidence.emplace_back(kDeathsLine);
  if (v.died_first != 0) evidence.push_back(died_first_line(pa, pb, v.died_first));
  if (v.places) evidence.emplace_back(kPlacesLine);
  if (v.direct) evidence.emplace_back(kDirectLine);
  evidence.push_back("Provenance: cited facts \u2014 " + std::to_string(a.cited) + " / " + std::to_string(b.cited) +
                     "; imported or user-entered evidence still requires source review.");

  const Classification& c = kClasses[v.classification];
  std::string fp;
  fingerprint(fp, i, j);
  Issue out = issues::issue(concat({"duplicate:", pa.id, ":", pb.id}), "duplicate", concat({c.title, ": ", pa.name}),
                            std::string(c.explanation), std::move(evidence), std::string(c.confidence),
                            {std::string(pa.id), std::string(pb.id)}, std::nullopt, revision, std::move(fp));
  if (v.merge) {
    const PersonRow& survivor = v.b_survives ? pb : pa;
    const PersonRow& merged = v.b_survives ? pa : pb;
    out.merge_candidate = MergeCandidate{std::string(survivor.id), std::string(merged.id)};
  }
  return out;
}

std::string DuplicateEvidence::title(uint8_t classification, std::string_view name) {
  return concat({kClasses[classification].title, ": ", name});
}

void DuplicateEvidence::heading(uint64_t pair, int64_t revision, const ReviewMarks& marks, Heading& into,
                                bool measure) {
  const uint32_t i = first_of(pair);
  const uint32_t j = second_of(pair);
  // Without a measure only the classification is wanted, which the places never change.
  Verdict v = judge(i, j, measure);
  into.classification = static_cast<uint8_t>(v.classification);
  into.dismissed = false;
  into.reviewed = false;
  Scratch& scratch = scratch_texts();
  if (!marks.none()) {
    scratch.key.assign("duplicate:")
        .append(index_.rows().people[i].id)
        .append(1, ':')
        .append(index_.rows().people[j].id);
    fingerprint(scratch.fingerprint, i, j);
    std::tie(into.dismissed, into.reviewed) = marks.flags(scratch.key, scratch.fingerprint);
  }
  into.size = 0;
  if (!measure) return;
  const Side& a = side(i);
  const Side& b = side(j);
  decide_merge(v, i, j, a, b);
  // Written without the long relatives' lines, which are only counted: this text is thrown away.
  std::string& measured = scratch.measured;
  measured.clear();
  size_t counted = 0;
  emit(measured, a, b, v, i, j, revision, into.dismissed, into.reviewed, &counted);
  into.size = measured.size() + counted;
}

void DuplicateEvidence::write(std::string& out, uint64_t pair, int64_t revision, bool dismissed, bool reviewed) {
  const uint32_t i = first_of(pair);
  const uint32_t j = second_of(pair);
  Verdict v = judge(i, j);
  const Side& a = side(i);
  const Side& b = side(j);
  decide_merge(v, i, j, a, b);
  emit(out, a, b, v, i, j, revision, dismissed, reviewed, nullptr);
}

void DuplicateEvidence::emit(std::string& out, const Side& a, const Side& b, const Verdict& v, uint32_t i, uint32_t j,
                             int64_t revision, bool dismissed, bool reviewed, size_t* counted) {
  const PersonRow& pa = *a.person;
  const PersonRow& pb = *b.person;
  const Classification& c = kClasses[v.classification];
  // Short texts are put together and then escaped whole, as the record's writer does; the long
  // relatives' texts are escaped once per person, and the joints between them and the fixed texts
  // are plain ASCII, which the escaping passes through unchanged.
  std::string& scratch = scratch_texts().key;
  std::string& fingerprint_ = scratch_texts().fingerprint;
  auto text = [&](std::string_view value) { db::write_json(out, value); };

  scratch.assign("duplicate:").append(pa.id).append(1, ':').append(pb.id);
  out += "{\"key\":";
  text(scratch);
  out +=
      ",\"kind\":\"duplicate\",\"category\":\"duplicates\",\"severity\":\"medium\",\"fixEffort\":\"manual\",\"title\":";
  scratch.assign(c.title).append(": ").append(pa.name);
  text(scratch);
  out += ",\"explanation\":";
  text(c.explanation);
  out += ",\"evidence\":[";
  scratch.assign("Supporting: matching recorded name \u2014 ").append(pa.name).append(" / ").append(pb.name);
  text(scratch);
  out += ',';
  if (v.close_years) {
    scratch.assign("Supporting: close birth years \u2014 ")
        .append(base::year_text(*facets_[i].birth_year))
        .append(" / ")
        .append(base::year_text(*facets_[j].birth_year));
    text(scratch);
  } else {
    text(kUnknownYearsLine);
  }
  for (int g = 0; g < 4; ++g) {
    if (v.status[g] < 0) continue;
    out += ",\"";
    out.append(kStatuses[v.status[g]]).append(": ").append(kGroups[g]).append(" \u2014 ");
    if (counted) {
      *counted += a.json_labels[g].size() + b.json_labels[g].size();
    } else {
      out.append(a.json_labels[g]);
    }
    out.append(" / ");
    if (!counted) out.append(b.json_labels[g]);
    out += '"';
  }
  if (v.sex) {
    scratch.assign(kSexLine).append(pa.sex).append(" / ").append(pb.sex);
    out += ',';
    text(scratch);
  }
  if (v.deaths) {
    out += ',';
    text(kDeathsLine);
  }
  if (v.died_first != 0) {
    out += ',';
    text(died_first_line(pa, pb, v.died_first));
  }
  if (v.places) {
    out += ',';
    text(kPlacesLine);
  }
  if (v.direct) {
    out += ',';
    text(kDirectLine);
  }
  out += ",\"Provenance: cited facts \u2014 ";
  out.append(std::to_string(a.cited)).append(" / ").append(std::to_string(b.cited));
  out += "; imported or user-entered evidence still requires source review.\"],\"confidence\":";
  text(c.confidence);
  out += ",\"personIds\":[";
  text(pa.id);
  out += ',';
  text(pb.id);
  out += "],\"proposedFactId\":null,\"mergeCandidate\":";
  if (v.merge) {
    out += "{\"survivorId\":";
    text(v.b_survives ? pb.id : pa.id);
    out += ",\"duplicateId\":";
    text(v.b_survives ? pa.id : pb.id);
    out += '}';
  } else {
    out += "null";
  }
  out += ",\"revision\":";
  db::write_json(out, revision);
  out += ",\"fingerprint\":";
  fingerprint(fingerprint_, i, j);
  text(fingerprint_);
  out += ",\"dismissed\":";
  db::write_json(out, dismissed);
  out += ",\"reviewed\":";
  db::write_json(out, reviewed);
  out += '}';
}

}  // namespace issues
