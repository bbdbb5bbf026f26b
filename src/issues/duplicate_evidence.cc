#include "issues/duplicate_evidence.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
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

constexpr std::string_view kGroups[][2] = {
    {"parents", "parent"}, {"children", "child"}, {"spouses or partners", "partner"}, {"siblings", "sibling"}};

template <class T>
bool sorted_shared(const std::vector<T>& a, const std::vector<T>& b) {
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

template <class T>
bool sorted_disjoint_nonempty(const std::vector<T>& a, const std::vector<T>& b) {
  return !a.empty() && !b.empty() && !sorted_shared(a, b);
}

std::vector<std::string> sorted_places(const std::vector<FactRow>& facts, std::string_view kind) {
  auto set = fact_places(facts, kind);
  return {set.begin(), set.end()};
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
constexpr std::string_view kPlacesLine =
    "Contradiction: recorded birth or death places differ; historical jurisdictions and migrations still need "
    "review.";
constexpr std::string_view kDirectLine =
    "Contradiction: the records are directly linked in this tree, so they should not be merged as duplicates.";
constexpr std::string_view kUnknownYearsLine =
    "Unknown: one or both birth dates are absent or too imprecise to compare.";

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

// What one person brings to every pair it is in.
struct DuplicateEvidence::Side {
  const PersonRow* person = nullptr;
  PersonKeys keys;
  std::vector<uint32_t> groups[4];  // relatives by node number, sorted
  std::string labels[4];            // the relatives' evidence texts
  std::string json_labels[4];       // the same, as written inside a JSON string
  std::vector<std::string> birth_places;
  std::vector<std::string> death_places;
  std::optional<DateBounds> death;  // bounds of the first death fact
  size_t cited = 0;
  size_t score = 0;
};

struct DuplicateEvidence::Verdict {
  bool close_years = false;
  bool sex = false;
  bool deaths = false;
  bool places = false;
  bool direct = false;
  int status[4] = {-1, -1, -1, -1};  // index into kStatuses, -1 for no line
  size_t classification = 0;
  bool merge = false;
  bool b_survives = false;
};

DuplicateEvidence::DuplicateEvidence(const TreeIndex& index, Use use)
    : index_(index), use_(use), sides_(index.rows().people.size()) {}

DuplicateEvidence::~DuplicateEvidence() = default;

const DuplicateEvidence::Side& DuplicateEvidence::side(uint32_t position) {
  auto& slot = sides_[position];
  if (!slot) slot = make_side(position);
  return *slot;
}

void DuplicateEvidence::prepare(std::span<const uint64_t> pairs) {
  std::vector<uint32_t> people;
  people.reserve(pairs.size() * 2);
  for (uint64_t pair : pairs) {
    people.push_back(first_of(pair));
    people.push_back(second_of(pair));
  }
  std::sort(people.begin(), people.end());
  people.erase(std::unique(people.begin(), people.end()), people.end());
  // Each slot is filled by one thread only.
  in_parallel(people.size(), [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      auto& slot = sides_[people[k]];
      if (!slot) slot = make_side(people[k]);
    }
  });
}

std::unique_ptr<DuplicateEvidence::Side> DuplicateEvidence::make_side(uint32_t position) const {
  auto made = std::make_unique<Side>();
  Side& s = *made;
  const PersonRow& p = index_.rows().people[position];
  s.person = &p;
  // A pair's classification reads the years, relatives, places and deaths; the rest is written.
  const bool whole = use_ == Use::whole;
  if (whole) {
    s.keys = keys_of(p, &index_);
  } else {
    s.keys.birth_year = index_.birth_year(p);
  }
  for (int g = 0; g < 4; ++g) {
    s.groups[g] = related_nodes(position, index_, kGroups[g][1]);
    if (!whole) continue;
    s.labels[g] = relationship_evidence(s.groups[g], index_);
    s.json_labels[g] = json_inner(s.labels[g]);
  }
  s.birth_places = sorted_places(p.facts, "birth");
  s.death_places = sorted_places(p.facts, "death");
  s.death = first_death_bounds(p);
  if (whole) {
    s.cited = cited(p);
    s.score = survivor_score(p);
  }
  return made;
}

DuplicateEvidence::Verdict DuplicateEvidence::judge(const Side& a, const Side& b, uint32_t i) const {
  const PersonRow& pa = *a.person;
  const PersonRow& pb = *b.person;
  const auto& ya = a.keys.birth_year;
  const auto& yb = b.keys.birth_year;
  Verdict v;
  v.close_years = ya && yb && std::abs(static_cast<int64_t>(*ya) - *yb) <= 2;
  const bool parent_conflict = sorted_disjoint_nonempty(a.groups[0], b.groups[0]);
  v.sex = sex_differs(pa, pb);
  v.deaths = a.death && b.death &&
             ((a.death->upper && b.death->lower && *a.death->upper < *b.death->lower) ||
              (b.death->upper && a.death->lower && *b.death->upper < *a.death->lower));
  v.places = sorted_disjoint_nonempty(a.birth_places, b.birth_places);
  if (!v.places) v.places = sorted_disjoint_nonempty(a.death_places, b.death_places);
  bool any_shared = false;
  for (int g = 0; g < 4; ++g) {
    const auto& sa = a.groups[g];
    const auto& sb = b.groups[g];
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
  // Every link between the two is among A's links.
  const auto& rels = index_.rows().relationships;
  for (size_t p : index_.relationships_at(i)) {
    const auto& r = rels[p];
    if ((r.from_id == pa.id && r.to_id == pb.id) || (r.from_id == pb.id && r.to_id == pa.id)) {
      v.direct = true;
      break;
    }
  }

  if (v.deaths || parent_conflict || v.sex || v.direct) {
    v.classification = 0;
  } else if (shared_relative) {
    v.classification = kStrong;
  } else if (v.close_years) {
    v.classification = 2;
  } else {
    v.classification = 3;
  }
  if (v.classification == kStrong) {
    // The stricter merge test: the checks the classification has not already made.
    bool strong = name_matches(a.keys, b.keys) && ya && yb && std::abs(static_cast<int64_t>(*ya) - *yb) <= 1;
    if (strong && a.death && b.death && a.death->lower && b.death->lower &&
        std::abs(static_cast<int64_t>(*a.death->lower) - *b.death->lower) >= 2) {
      strong = false;
    }
    if (strong) {
      v.merge = true;
      v.b_survives = b.score > a.score;
    }
  }
  return v;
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
  const Side& a = side(i);
  const Side& b = side(j);
  const PersonRow& pa = *a.person;
  const PersonRow& pb = *b.person;
  const Verdict v = judge(a, b, i);

  std::vector<std::string> evidence;
  evidence.push_back(concat({"Supporting: matching recorded name \u2014 ", pa.name, " / ", pb.name}));
  if (v.close_years) {
    evidence.push_back("Supporting: close birth years \u2014 " + base::year_text(*a.keys.birth_year) + " / " +
                       base::year_text(*b.keys.birth_year));
  } else {
    evidence.emplace_back(kUnknownYearsLine);
  }
  for (int g = 0; g < 4; ++g) {
    if (v.status[g] < 0) continue;
    evidence.push_back(std::string(kStatuses[v.status[g]]) + ": " + std::string(kGroups[g][0]) + " \u2014 " +
                       a.labels[g] + " / " + b.labels[g]);
  }
  if (v.sex) evidence.push_back(concat({kSexLine, pa.sex, " / ", pb.sex}));
  if (v.deaths) evidence.emplace_back(kDeathsLine);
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
  const Side& a = side(i);
  const Side& b = side(j);
  const Verdict v = judge(a, b, i);
  into.classification = static_cast<uint8_t>(v.classification);
  into.dismissed = false;
  into.reviewed = false;
  Scratch& scratch = scratch_texts();
  if (!marks.none()) {
    scratch.key.assign("duplicate:").append(a.person->id).append(1, ':').append(b.person->id);
    fingerprint(scratch.fingerprint, i, j);
    std::tie(into.dismissed, into.reviewed) = marks.flags(scratch.key, scratch.fingerprint);
  }
  into.size = 0;
  if (!measure) return;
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
  const Side& a = side(i);
  const Side& b = side(j);
  emit(out, a, b, judge(a, b, i), i, j, revision, dismissed, reviewed, nullptr);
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
        .append(base::year_text(*a.keys.birth_year))
        .append(" / ")
        .append(base::year_text(*b.keys.birth_year));
    text(scratch);
  } else {
    text(kUnknownYearsLine);
  }
  for (int g = 0; g < 4; ++g) {
    if (v.status[g] < 0) continue;
    out += ",\"";
    out.append(kStatuses[v.status[g]]).append(": ").append(kGroups[g][0]).append(" \u2014 ");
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
