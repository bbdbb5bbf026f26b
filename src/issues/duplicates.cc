#include "issues/duplicates.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "db/text.h"
#include "issues/date_bounds.h"
#include "issues/normalize.h"
#include "issues/rules.h"

namespace issues {
namespace {

// More people than this under one name make it a crowded name (see duplicate_issues).
constexpr size_t kCrowdedName = 50;

constexpr std::string_view kGroups[][2] = {
    {"parents", "parent"}, {"children", "child"}, {"spouses or partners", "partner"}, {"siblings", "sibling"}};

bool shared(const std::set<std::string>& a, const std::set<std::string>& b) {
  if (a.empty() || b.empty()) return false;
  for (const auto& id : a) {
    if (b.contains(id)) return true;
  }
  return false;
}

const FactRow* first_fact(const PersonRow& person, std::string_view kind) {
  for (const auto& fact : person.facts) {
    if (fact.kind == kind) return &fact;
  }
  return nullptr;
}

std::optional<DateBounds> first_death_bounds(const PersonRow& person) {
  const FactRow* death = first_fact(person, "death");
  if (!death) return std::nullopt;
  return bounds(death->date_text);
}

bool sex_differs(const PersonRow& a, const PersonRow& b) {
  return !db::is_blank(a.sex) && !db::is_blank(b.sex) && db::ascii_lower(a.sex) != db::ascii_lower(b.sex);
}

bool death_ranges_disjoint(const PersonRow& a, const PersonRow& b) {
  auto da = first_death_bounds(a);
  auto db_ = first_death_bounds(b);
  if (!da || !db_) return false;
  return (da->upper && db_->lower && *da->upper < *db_->lower) ||
         (db_->upper && da->lower && *db_->upper < *da->lower);
}

bool disjoint_nonempty(const std::set<std::string>& a, const std::set<std::string>& b) {
  return !a.empty() && !b.empty() && !shared(a, b);
}

// What the pair tests need of one person, computed once per person.
struct PersonKeys {
  std::string name;                   // normalised name
  std::vector<std::string> variants;  // normalised variants
  std::optional<int32_t> birth_year;
};

bool name_matches(const PersonKeys& a, const PersonKeys& b) {
  if (a.name == b.name) return true;
  for (const auto& v : a.variants) {
    if (v == b.name) return true;
  }
  for (const auto& v : b.variants) {
    if (v == a.name) return true;
  }
  return false;
}

struct Relatives {
  std::set<std::string> groups[4];
};

Relatives relatives_of(const PersonRow& p, const TreeIndex& index) {
  Relatives r;
  for (int g = 0; g < 4; ++g) r.groups[g] = related_ids(p.id, index, kGroups[g][1]);
  return r;
}

bool strong_test(const PersonRow& a, const PersonRow& b, const PersonKeys& ka, const PersonKeys& kb,
                 const Relatives& ra, const Relatives& rb, const TreeIndex& index) {
  if (!name_matches(ka, kb)) return false;
  if (!ka.birth_year || !kb.birth_year) return false;
  if (std::abs(static_cast<int64_t>(*ka.birth_year) - *kb.birth_year) > 1) return false;
  bool any_shared = false;
  for (int g = 0; g < 4 && !any_shared; ++g) any_shared = shared(ra.groups[g], rb.groups[g]);
  if (!any_shared) return false;
  if (sex_differs(a, b)) return false;
  auto da = first_death_bounds(a);
  auto db_ = first_death_bounds(b);
  if (da && db_ && da->lower && db_->lower && std::abs(static_cast<int64_t>(*da->lower) - *db_->lower) >= 2) {
    return false;
  }
  if (disjoint_nonempty(ra.groups[0], rb.groups[0])) return false;
  if (index.has_direct_link(a.id, b.id)) return false;
  return true;
}

PersonKeys keys_of(const PersonRow& p) {
  PersonKeys k;
  k.name = normalize(p.name);
  for (const auto& v : p.variants) k.variants.push_back(normalize(v));
  k.birth_year = birth(p.facts);
  return k;
}

size_t cited(const PersonRow& p) {
  return static_cast<size_t>(std::count_if(p.facts.begin(), p.facts.end(),
                                           [](const FactRow& f) { return f.source_id.has_value(); }));
}

std::string fingerprint_of(const PersonRow& a, const PersonRow& b, const TreeIndex& index) {
  auto ra = index.relationships_of(a.id);
  auto rb = index.relationships_of(b.id);
  std::vector<size_t> positions;
  positions.reserve(ra.size() + rb.size());
  std::merge(ra.begin(), ra.end(), rb.begin(), rb.end(), std::back_inserter(positions));
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  const auto& rels = index.rows().relationships;
  std::string head = std::to_string(a.version) + ":" + std::to_string(b.version) + ":";
  size_t size = head.size() + positions.size();
  for (size_t p : positions) size += rels[p].id.size() + rels[p].from_id.size() + rels[p].to_id.size() + rels[p].kind.size() + 3;
  std::string out;
  out.reserve(size);
  out += head;
  for (size_t i = 0; i < positions.size(); ++i) {
    const auto& r = rels[positions[i]];
    if (i > 0) out += '|';
    out.append(r.id).append(1, ':').append(r.from_id).append(1, ':').append(r.to_id).append(1, ':').append(r.kind);
  }
  return out;
}

// A person's relatives and the evidence text of each group, worked out once per person: in a common
// name one person is in dozens of pairs.
struct FamilyEvidence {
  Relatives relatives;
  std::string labels[4];
};

class FamilyCache {
 public:
  explicit FamilyCache(const TreeIndex& index) : index_(index), known_(index.rows().people.size()) {}
  const FamilyEvidence& of(uint32_t position) {
    auto& slot = known_[position];
    if (!slot) {
      slot.emplace();
      slot->relatives = relatives_of(index_.rows().people[position], index_);
      for (int g = 0; g < 4; ++g) slot->labels[g] = relationship_evidence(slot->relatives.groups[g], index_);
    }
    return *slot;
  }

 private:
  const TreeIndex& index_;
  std::vector<std::optional<FamilyEvidence>> known_;
};

Issue pair_issue(const PersonRow& a, const PersonRow& b, const PersonKeys& ka, const PersonKeys& kb,
                 const FamilyEvidence& fa, const FamilyEvidence& fb, const TreeIndex& index, int64_t revision) {
  const bool close_years =
      ka.birth_year && kb.birth_year && std::abs(static_cast<int64_t>(*ka.birth_year) - *kb.birth_year) <= 2;
  const Relatives& ra = fa.relatives;
  const Relatives& rb = fb.relatives;

  const bool parent_conflict = disjoint_nonempty(ra.groups[0], rb.groups[0]);
  const bool sex = sex_differs(a, b);
  const bool deaths = death_ranges_disjoint(a, b);
  bool places = disjoint_nonempty(fact_places(a.facts, "birth"), fact_places(b.facts, "birth"));
  if (!places) places = disjoint_nonempty(fact_places(a.facts, "death"), fact_places(b.facts, "death"));
  bool shared_relative = false;
  if (close_years) {
    for (int g = 0; g < 4 && !shared_relative; ++g) shared_relative = shared(ra.groups[g], rb.groups[g]);
  }
  const bool direct = index.has_direct_link(a.id, b.id);

  std::vector<std::string> evidence;
  evidence.push_back("Supporting: matching recorded name \u2014 " + a.name + " / " + b.name);
  if (close_years) {
    evidence.push_back("Supporting: close birth years \u2014 " + std::to_string(*ka.birth_year) + " / " +
                       std::to_string(*kb.birth_year));
  } else {
    evidence.push_back("Unknown: one or both birth dates are absent or too imprecise to compare.");
  }
  for (int g = 0; g < 4; ++g) {
    const auto& sa = ra.groups[g];
    const auto& sb = rb.groups[g];
    if (sa.empty() && sb.empty()) continue;
    std::string status;
    if (sa.empty() || sb.empty()) {
      status = "Unknown";
    } else if (shared(sa, sb)) {
      status = "Supporting";
    } else {
      status = g == 0 ? "Contradiction" : "Unknown";
    }
    evidence.push_back(status + ": " + std::string(kGroups[g][0]) + " \u2014 " + fa.labels[g] + " / " +
                       fb.labels[g]);
  }
  if (sex) evidence.push_back("Contradiction: recorded sex differs \u2014 " + a.sex + " / " + b.sex);
  if (deaths) evidence.push_back("Contradiction: recorded death date ranges do not overlap.");
  if (places) {
    evidence.push_back(
        "Contradiction: recorded birth or death places differ; historical jurisdictions and migrations still need "
        "review.");
  }
  if (direct) {
    evidence.push_back(
        "Contradiction: the records are directly linked in this tree, so they should not be merged as duplicates.");
  }
  evidence.push_back("Provenance: cited facts \u2014 " + std::to_string(cited(a)) + " / " + std::to_string(cited(b)) +
                     "; imported or user-entered evidence still requires source review.");

  std::string classification;
  std::string confidence;
  std::string explanation;
  if (deaths || parent_conflict || sex || direct) {
    classification = "Conflicting evidence / unlikely duplicate";
    confidence = "low";
    explanation =
        "Family or biographical evidence conflicts with the name match. Different parents can reflect adoption, "
        "step-parenting, or an error, but this record pair is not eligible for a merge suggestion.";
  } else if (shared_relative) {
    classification = "Strong duplicate candidate";
    confidence = "high";
    explanation =
        "Several deterministic identifiers align, including a family connection. This is an evidence "
        "classification, not a calibrated probability; confirm original sources before merging.";
  } else if (close_years) {
    classification = "Possible duplicate requiring review";
    confidence = "medium";
    explanation =
        "Names and birth years align, but the available family, place, and source evidence is not sufficient to "
        "establish identity.";
  } else {
    classification = "Insufficient evidence";
    confidence = "low";
    explanation =
        "The names align, but dates or family evidence are incomplete. Do not infer identity from the name alone.";
  }

  Issue out = issue("duplicate:" + a.id + ":" + b.id, "duplicate", classification + ": " + a.name,
                    std::move(explanation), std::move(evidence), std::move(confidence), {a.id, b.id},
                    std::nullopt, revision, fingerprint_of(a, b, index));
  if (classification == "Strong duplicate candidate" && strong_test(a, b, ka, kb, ra, rb, index)) {
    std::string survivor = suggested_survivor(a, b);
    std::string duplicate = survivor == a.id ? b.id : a.id;
    out.merge_candidate = MergeCandidate{std::move(survivor), std::move(duplicate)};
  }
  return out;
}

}  // namespace

std::set<std::string> related_ids(std::string_view person_id, const TreeIndex& index, std::string_view role) {
  std::set<std::string> out;
  const auto& rels = index.rows().relationships;
  if (role == "parent" || role == "child") {
    const bool parents = role == "parent";
    for (size_t i : index.relationships_of(person_id)) {
      const auto& r = rels[i];
      if (!is_parent_kind(r.kind)) continue;
      if (parents && r.to_id == person_id) out.insert(r.from_id);
      if (!parents && r.from_id == person_id) out.insert(r.to_id);
    }
  } else if (role == "partner") {
    for (size_t i : index.relationships_of(person_id)) {
      const auto& r = rels[i];
      if (r.kind != "spouse" && r.kind != "partner") continue;
      out.insert(r.from_id == person_id ? r.to_id : r.from_id);
    }
  } else if (role == "sibling") {
    for (const auto& parent : related_ids(person_id, index, "parent")) {
      for (size_t i : index.relationships_of(parent)) {
        const auto& r = rels[i];
        if (is_parent_kind(r.kind) && r.from_id == parent && r.to_id != person_id) out.insert(r.to_id);
      }
    }
  }
  return out;
}

std::string person_label(const PersonRow& person) {
  const FactRow* b = first_fact(person, "birth");
  const FactRow* d = first_fact(person, "death");
  const bool has_b = b && !db::is_blank(b->date_text);
  const bool has_d = d && !db::is_blank(d->date_text);
  if (has_b && has_d) return person.name + " (b. " + b->date_text + "; d. " + d->date_text + ")";
  if (has_b) return person.name + " (b. " + b->date_text + ")";
  if (has_d) return person.name + " (d. " + d->date_text + ")";
  return person.name;
}

std::string relationship_evidence(const std::set<std::string>& ids, const TreeIndex& index) {
  std::vector<std::string> labels;
  labels.reserve(ids.size());
  for (const auto& id : ids) {
    const PersonRow* p = index.person(id);
    labels.push_back(p ? person_label(*p) : "Unknown person");
  }
  std::sort(labels.begin(), labels.end());
  std::string out;
  for (size_t i = 0; i < labels.size(); ++i) {
    if (i > 0) out += "; ";
    out += labels[i];
  }
  return out;
}

std::set<std::string> fact_places(const std::vector<FactRow>& facts, std::string_view kind) {
  std::set<std::string> out;
  for (const auto& fact : facts) {
    if (fact.kind != kind) continue;
    auto key = normalize(fact.place);
    if (!key.empty()) out.insert(std::move(key));
  }
  return out;
}

bool strong_duplicate(const PersonRow& a, const PersonRow& b, const TreeIndex& index) {
  return strong_test(a, b, keys_of(a), keys_of(b), relatives_of(a, index), relatives_of(b, index), index);
}

std::string suggested_survivor(const PersonRow& a, const PersonRow& b) {
  auto score = [](const PersonRow& p) {
    return p.variants.size() + p.facts.size() + (db::is_blank(p.notes) ? 0 : 1);
  };
  return score(b) > score(a) ? b.id : a.id;
}

std::vector<Issue> duplicate_issues(const TreeIndex& index, int64_t revision) {
  const auto& people = index.rows().people;
  std::vector<PersonKeys> keys;
  keys.reserve(people.size());
  for (const auto& p : people) keys.push_back(keys_of(p));

  // Each person once per distinct key, in list order.
  std::unordered_map<std::string_view, std::vector<uint32_t>> groups;
  for (uint32_t i = 0; i < keys.size(); ++i) {
    std::vector<std::string_view> own;
    if (!keys[i].name.empty()) own.push_back(keys[i].name);
    for (const auto& v : keys[i].variants) {
      if (!v.empty()) own.push_back(v);
    }
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    for (auto key : own) groups[key].push_back(i);
  }

  // Pairs whose known birth years lie three or more apart are never reported, so they are never
  // made: members with a year are walked in year order and paired only with those at most two years
  // on. Inside a name shared by more than kCrowdedName people, a pair with an unknown birth year is
  // left out: it could only say that the names align, and such a name gives thousands of them.
  std::vector<uint64_t> pairs;
  auto add_pair = [&](uint32_t x, uint32_t y) {
    pairs.push_back(x < y ? (static_cast<uint64_t>(x) << 32) | y : (static_cast<uint64_t>(y) << 32) | x);
  };
  std::vector<std::pair<int32_t, uint32_t>> dated;
  std::vector<uint32_t> undated;
  for (const auto& [key, members] : groups) {
    if (members.size() < 2) continue;
    dated.clear();
    undated.clear();
    for (uint32_t m : members) {
      if (keys[m].birth_year) {
        dated.emplace_back(*keys[m].birth_year, m);
      } else {
        undated.push_back(m);
      }
    }
    std::sort(dated.begin(), dated.end());
    for (size_t x = 0; x < dated.size(); ++x) {
      for (size_t y = x + 1; y < dated.size(); ++y) {
        if (static_cast<int64_t>(dated[y].first) - dated[x].first >= 3) break;
        add_pair(dated[x].second, dated[y].second);
      }
    }
    if (members.size() > kCrowdedName) continue;
    for (size_t x = 0; x < undated.size(); ++x) {
      for (uint32_t other : members) {
        // Two undated members are paired once, from the first of them.
        if (other == undated[x] || (!keys[other].birth_year && other < undated[x])) continue;
        add_pair(undated[x], other);
      }
    }
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

  std::vector<Issue> out;
  out.reserve(pairs.size());
  FamilyCache family(index);
  for (uint64_t pair : pairs) {
    const uint32_t i = static_cast<uint32_t>(pair >> 32);
    const uint32_t j = static_cast<uint32_t>(pair & 0xffffffffu);
    const PersonRow& a = people[i];
    const PersonRow& b = people[j];
    if (!name_matches(keys[i], keys[j])) continue;
    if (a.name.empty()) continue;
    if (keys[i].birth_year && keys[j].birth_year &&
        std::abs(static_cast<int64_t>(*keys[i].birth_year) - *keys[j].birth_year) >= 3) {
      continue;
    }
    out.push_back(pair_issue(a, b, keys[i], keys[j], family.of(i), family.of(j), index, revision));
  }
  return out;
}

}  // namespace issues
