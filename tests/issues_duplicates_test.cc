/*
 * Tests the duplicate rule as list_issues reports it, keeping only issues of kind "duplicate". It
 * checks their titles, confidence, severity, evidence lines, fingerprints and merge candidates
 * against exact values. Each test or case builds a fresh Tree of people, name variants, dated
 * facts and links, so no state carries between cases. The cases cover which name matches make a
 * pair, how birth years drop a pair or leave it insufficient, and which contradictions make a pair
 * unlikely. They also cover how shared parents, children, partners and siblings strengthen it, and
 * which record a merge would keep.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "issues/list_issues.h"
#include "issues_fixture.h"

using issues_fixture::Tree;

namespace {

// The separator between an evidence label and its values, for example "Supporting: close birth
// years — 1850 / 1852".
const char* kEm = " \u2014 ";

// Lists every issue of the tree and keeps the duplicates in listed order. If listing fails, it
// records a test failure and returns an empty list through value_or.
std::vector<issues::Issue> duplicates(Tree& t) {
  auto got = issues::list_issues(t.store(), t.tree_id);
  EXPECT_TRUE(got.has_value()) << got.error();
  std::vector<issues::Issue> out;
  for (auto& i : got.value_or(std::vector<issues::Issue>{})) {
    if (i.kind == "duplicate") out.push_back(i);
  }
  return out;
}

// Builds the final evidence line, with one count of cited facts per record in person_ids order. A
// sourced burial on the second record gives "0 / 1".
std::string provenance(int a, int b) {
  return "Provenance: cited facts" + std::string(kEm) + std::to_string(a) + " / " + std::to_string(b) +
         "; imported or user-entered evidence still requires source review.";
}

// The birth line shown when either record has no birth year to compare. This includes a birth
// given only as "BEF 1850", which has no lower year.
const std::string kUnknownBirth = "Unknown: one or both birth dates are absent or too imprecise to compare.";

// The two names differ only in case and spacing, so they normalize to one key. With no facts at
// all, the pair is still reported but only as low-confidence insufficient evidence, with no merge
// candidate.
TEST(Duplicates, SameNameWithoutFactsIsInsufficientEvidence) {
  Tree t;
  auto a = t.person("John Smith");
  auto b = t.person("john  smith");
  auto got = duplicates(t);
  ASSERT_EQ(got.size(), 1u);
  const auto& i = got[0];
  EXPECT_EQ(i.key, "duplicate:" + a + ":" + b);
  EXPECT_EQ(i.title, "Insufficient evidence: John Smith");
  EXPECT_EQ(i.confidence, "low");
  EXPECT_EQ(i.category, "duplicates");
  EXPECT_EQ(i.severity, "medium");
  EXPECT_EQ(i.fix_effort, "manual");
  EXPECT_EQ(i.explanation,
            "The names align, but dates or family evidence are incomplete. Do not infer identity from the name alone.");
  EXPECT_EQ(i.evidence, (std::vector<std::string>{
                            "Supporting: matching recorded name" + std::string(kEm) + "John Smith / john  smith",
                            kUnknownBirth, provenance(0, 0)}));
  EXPECT_EQ(i.fingerprint, "1:1:");
  EXPECT_FALSE(i.merge_candidate);
}

// A shared key alone does not pair two people: one record's name must equal the other's name or
// one of its variants.
TEST(Duplicates, WhichNameMatchesMakeAPair) {
  struct Case {
    const char* name_a;
    const char* variant_a;
    const char* name_b;
    const char* variant_b;
    bool pair;
  } cases[] = {
      {"Jon Smith", "John Smith", "John Smith", "", true},            // a variant against the other's name
      {"Jon Smith", "J. Smith", "Jonathan Smith", "J Smith", false},  // only variants shared
      {"", "Ann", "Ann", "", false},                                  // the earlier name is empty
      {"???", "Ann", "!!!", "Ann", true},                             // both names reduce to the empty key
      {"Ann", "", "Anne", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name_a) + " / " + c.name_b);
    Tree t;
    auto a = t.person(c.name_a);
    auto b = t.person(c.name_b);
    if (*c.variant_a) t.variant(a, c.variant_a);
    if (*c.variant_b) t.variant(b, c.variant_b);
    EXPECT_EQ(duplicates(t).size(), c.pair ? 1u : 0u);
  }
}

TEST(Duplicates, EvidenceShowsBothRecordedNamesAndEarlierPersonFirst) {
  Tree t;
  auto jon = t.person("Jon Smith");
  t.variant(jon, "John Smith");
  auto john = t.person("John Smith");
  auto got = duplicates(t);
  ASSERT_EQ(got.size(), 1u);
  // John Smith sorts before Jon Smith, so John leads person_ids even though Jon was added first.
  // The evidence line shows the recorded names in the same order.
  EXPECT_EQ(got[0].person_ids, (std::vector<std::string>{john, jon})) << "people are ordered by name";
  EXPECT_EQ(got[0].evidence[0], "Supporting: matching recorded name" + std::string(kEm) + "John Smith / Jon Smith");
}

TEST(Duplicates, EmptyNamesSharingAVariantAreTitledWithTheRecordedName) {
  Tree t;
  auto q = t.person("???");
  auto x = t.person("!!!");
  t.variant(q, "Ann");
  t.variant(x, "Ann");
  auto got = duplicates(t);
  ASSERT_EQ(got.size(), 1u);
  // The title uses a recorded name even though both names normalize to nothing.
  EXPECT_EQ(got[0].title, "Insufficient evidence: !!!");
}

TEST(Duplicates, BirthYearsDecideCloseOrDropped) {
  struct Case {
    const char* a;
    const char* b;
    const char* title;  // null: no issue
    const char* birth_line;
  } cases[] = {
      {"1850", "1853", nullptr, nullptr},
      {"1850", "1852", "Possible duplicate requiring review: Ann", "Supporting: close birth years \u2014 1850 / 1852"},
      {"1850", "unknown", "Insufficient evidence: Ann", kUnknownBirth.c_str()},
      {"BEF 1850", "1800", "Insufficient evidence: Ann", kUnknownBirth.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    Tree t;
    t.fact(t.person("Ann"), "birth", c.a);
    t.fact(t.person("Ann"), "birth", c.b);
    auto got = duplicates(t);
    ASSERT_EQ(got.size(), c.title ? 1u : 0u);
    if (!c.title) continue;
    EXPECT_EQ(got[0].title, c.title);
    EXPECT_EQ(got[0].evidence[1], c.birth_line);
  }
}

TEST(Duplicates, ContradictionsMakeAPairUnlikely) {
  struct Case {
    const char* name;
    std::function<void(Tree&, const std::string&, const std::string&)> setup;
    std::string line;  // the contradiction line, empty for none
  };
  const std::string conflicting = "Conflicting evidence / unlikely duplicate: Ann";
  const Case cases[] = {
      {"sex M and m",
       [](Tree& t, auto& a, auto& b) {
         Tree::must(db::execute(t.conn, "UPDATE people SET sex='M' WHERE id=?1", a));
         Tree::must(db::execute(t.conn, "UPDATE people SET sex='m' WHERE id=?1", b));
       },
       ""},
      {"sex M and Male",
       [](Tree& t, auto& a, auto& b) {
         Tree::must(db::execute(t.conn, "UPDATE people SET sex='M' WHERE id=?1", a));
         Tree::must(db::execute(t.conn, "UPDATE people SET sex='Male' WHERE id=?1", b));
       },
       "Contradiction: recorded sex differs \u2014 M / Male"},
      {"sex M and M space",
       [](Tree& t, auto& a, auto& b) {
         Tree::must(db::execute(t.conn, "UPDATE people SET sex='M' WHERE id=?1", a));
         Tree::must(db::execute(t.conn, "UPDATE people SET sex='M ' WHERE id=?1", b));
       },
       "Contradiction: recorded sex differs \u2014 M / M "},
      {"deaths apart",
       [](Tree& t, auto& a, auto& b) {
         // A death in 1900 and a death between 1910 and 1920 share no year, so the death ranges
         // cannot overlap.
         t.fact(a, "death", "1900");
         t.fact(b, "death", "BET 1910 AND 1920");
       },
       "Contradiction: recorded death date ranges do not overlap."},
      {"spouses", [](Tree& t, auto& a, auto& b) { t.link(a, b, "spouse"); },
       "Contradiction: the records are directly linked in this tree, so they should not be merged as duplicates."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    auto a = t.person("Ann");
    auto b = t.person("Ann");
    c.setup(t, a, b);
    auto got = duplicates(t);
    ASSERT_EQ(got.size(), 1u);
    const auto& ev = got[0].evidence;
    if (c.line.empty()) {
      EXPECT_NE(got[0].title, conflicting);
      continue;
    }
    EXPECT_EQ(got[0].title, conflicting);
    EXPECT_EQ(got[0].confidence, "low");
    EXPECT_NE(std::find(ev.begin(), ev.end(), c.line), ev.end());
  }
}

// Records linked to each other as spouses list each other as spouses, which counts as unknown
// rather than supporting. The fingerprint appends the link id, both ends and the link kind.
TEST(Duplicates, SpousesOfEachOtherReadUnknownAndLinked) {
  Tree t;
  auto a = t.person("Ann");
  auto b = t.person("Ann");
  auto rel = t.link(a, b, "spouse");
  auto got = duplicates(t);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].evidence[2], "Unknown: spouses or partners" + std::string(kEm) + "Ann / Ann");
  EXPECT_EQ(got[0].fingerprint, "1:1:" + rel + ":" + a + ":" + b + ":spouse");
}

// Children and partners are read from the links at either end, whatever their direction and
// whether a partner is a spouse or a partner; a child linked twice is named once.
TEST(Duplicates, SharedChildrenAndPartnersOfEitherKindSupportThePair) {
  Tree t;
  auto a = t.person("Tom Reed");
  auto b = t.person("Tom Reed");
  t.fact(a, "birth", "1850");
  t.fact(b, "birth", "1851");
  auto jane = t.person("Jane Ward");
  auto kate = t.person("Kate Reed");
  auto will = t.person("Will Reed");
  // Jane is a partner of a and a spouse of b, with the link reversed on b's side, yet she still
  // counts as one shared partner. Kate is linked to a twice, once as adoptive parent, and is still
  // named once.
  t.link(a, jane, "partner");
  t.link(jane, b, "spouse");
  t.link(a, kate);
  t.link(a, kate, "adoptive_parent");
  t.link(b, kate);
  t.link(b, will);
  auto got = duplicates(t);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title, "Strong duplicate candidate: Tom Reed");
  EXPECT_EQ(got[0].evidence,
            (std::vector<std::string>{"Supporting: matching recorded name" + std::string(kEm) + "Tom Reed / Tom Reed",
                                      "Supporting: close birth years" + std::string(kEm) + "1850 / 1851",
                                      "Supporting: children" + std::string(kEm) + "Kate Reed / Kate Reed; Will Reed",
                                      "Supporting: spouses or partners" + std::string(kEm) + "Jane Ward / Jane Ward",
                                      provenance(0, 0)}));
}

// The two records have different parents, each shown with the years that parent has. The differing
// birthplaces are noted as a separate contradiction.
TEST(Duplicates, DifferentParentsAreAContradictionAndPlacesAreNoted) {
  Tree t;
  auto a = t.person("Ann");
  auto b = t.person("Ann");
  auto pa = t.person("Paul");
  auto pb = t.person("Peter");
  t.fact(pa, "birth", "1800");
  t.fact(pa, "death", "1870");
  t.fact(pb, "death", "1880");
  t.fact(a, "birth", "1830", "Hull");
  t.fact(b, "birth", "1831", "York");
  auto r1 = t.link(pa, a);
  auto r2 = t.link(pb, b);
  auto got = duplicates(t);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].title, "Conflicting evidence / unlikely duplicate: Ann");
  EXPECT_EQ(got[0].evidence,
            (std::vector<std::string>{
                "Supporting: matching recorded name" + std::string(kEm) + "Ann / Ann",
                "Supporting: close birth years" + std::string(kEm) + "1830 / 1831",
                "Contradiction: parents" + std::string(kEm) + "Paul (b. 1800; d. 1870) / Peter (d. 1880)",
                "Contradiction: recorded birth or death places differ; historical jurisdictions and migrations still "
                "need review.",
                provenance(0, 0)}));
  // Each parent link appears as id, parent, child and kind, and the two links are joined by "|".
  EXPECT_EQ(got[0].fingerprint,
            "1:1:" + r1 + ":" + pa + ":" + a + ":biological_parent|" + r2 + ":" + pb + ":" + b + ":biological_parent");
}

// Two children of one mother, born a year apart: a strong candidate.
struct Family {
  Tree t;
  std::string mother, a, b;
  // Two same-named children of one mother. The second child's birth and death come from each test,
  // so small changes move the pair between strong, merge-ready and not.
  Family(const char* birth_b, const char* death_b) {
    mother = t.person("Mary Smith");
    t.fact(mother, "birth", "1820");
    a = t.person("John Smith");
    b = t.person("John Smith");
    t.fact(a, "birth", "1850");
    t.fact(a, "death", "1900");
    t.fact(b, "birth", birth_b);
    t.fact(b, "death", death_b);
    t.link(mother, a);
    t.link(mother, b);
  }
};

TEST(Duplicates, SharedParentWithCloseYearsIsStrong) {
  Family f("1851", "1900");
  auto src = f.t.source();
  // The sourced burial gives b one more fact, so b is chosen as survivor and its citation shows in
  // the provenance counts.
  f.t.fact(f.b, "burial", "1900", "", src);
  auto got = duplicates(f.t);
  ASSERT_EQ(got.size(), 1u);
  const auto& i = got[0];
  EXPECT_EQ(i.title, "Strong duplicate candidate: John Smith");
  EXPECT_EQ(i.confidence, "high");
  EXPECT_EQ(i.evidence, (std::vector<std::string>{
                            "Supporting: matching recorded name" + std::string(kEm) + "John Smith / John Smith",
                            "Supporting: close birth years" + std::string(kEm) + "1850 / 1851",
                            "Supporting: parents" + std::string(kEm) + "Mary Smith (b. 1820) / Mary Smith (b. 1820)",
                            "Unknown: siblings" + std::string(kEm) +
                                "John Smith (b. 1851; d. 1900) / John Smith (b. 1850; d. 1900)",
                            provenance(0, 1)}));
  ASSERT_TRUE(i.merge_candidate);
  // B has one more fact, so B is kept.
  EXPECT_EQ(i.merge_candidate->survivor_id, f.b);
  EXPECT_EQ(i.merge_candidate->duplicate_id, f.a);
  // Converting to JSON writes the merge candidate under camelCase keys, survivor first.
  issues::Json j = i;
  EXPECT_EQ(j["mergeCandidate"].dump(), "{\"survivorId\":\"" + f.b + "\",\"duplicateId\":\"" + f.a + "\"}");
}

// Two children of one family given the same name: the same child entered twice, or a child named
// after an elder one who had died. A record whose death is dated before the other's birth cannot be
// of the same person; being children of one family is no evidence either way, and neither is each
// being in the other's siblings (only siblings they both have support the pair).
TEST(Duplicates, ARecordThatDiedBeforeTheOtherWasBornIsUnlikely) {
  const std::string strong = "Strong duplicate candidate: Anna Kulik";
  const std::string conflicting = "Conflicting evidence / unlikely duplicate: Anna Kulik";
  struct Case {
    const char* name;
    const char *birth_a, *death_a, *birth_b, *death_b;  // empty: no such fact
    bool other_child;                                   // a third child of the family
    std::string title;
    std::string line;  // the line of the death before the birth, empty for none
    std::string siblings;
  };
  const std::string died_first =
      "Contradiction: one record's death is dated before the other's birth" + std::string(kEm);
  const std::string only_each_other = "Unknown: siblings";
  const std::string shared_siblings = "Supporting: siblings";
  // Day and month precision count: a death in May comes before a birth in June. A death in the
  // same month, on the same day, or "ABT" a day is not counted as before. A BEF death counts as
  // before the birth year. A death before its own record's birth is not this contradiction.
  const Case cases[] = {
      {"named after a child who died", "1912", "12 JUN 1912", "26 DEC 1914", "", true, conflicting,
       died_first + "d. 12 JUN 1912 / b. 26 DEC 1914", shared_siblings},
      {"the later record died first", "26 DEC 1914", "", "1912", "1912", false, conflicting,
       died_first + "b. 26 DEC 1914 / d. 1912", only_each_other},
      {"a death before, by its qualifier", "1912", "BEF 1914", "1914", "", false, conflicting,
       died_first + "d. BEF 1914 / b. 1914", only_each_other},
      {"the same child entered twice", "1912", "12 JUN 1912", "1912", "1912", true, strong, "", shared_siblings},
      {"death and birth in one year", "1912", "1913", "1913", "", false, strong, "", only_each_other},
      {"named after a child who died earlier that year", "1885", "4 MAY 1885", "21 JUN 1885", "", false, conflicting,
       died_first + "d. 4 MAY 1885 / b. 21 JUN 1885", only_each_other},
      {"a death's month before a birth's", "1885", "may 1885", "JUN 1885", "", false, conflicting,
       died_first + "d. may 1885 / b. JUN 1885", only_each_other},
      {"a death in the month of the birth", "1885", "MAY 1885", "21 MAY 1885", "", false, strong, "", only_each_other},
      {"a death on the day of the birth", "1885", "21 MAY 1885", "21 MAY 1885", "", false, strong, "", only_each_other},
      {"an estimated day of death", "1885", "ABT 4 MAY 1885", "21 JUN 1885", "", false, strong, "", only_each_other},
      {"a birth known by its year only", "1885", "4 MAY 1885", "1885", "", false, strong, "", only_each_other},
      {"an estimated death that may be later", "1912", "ABT 1912", "1914", "", false, strong, "", only_each_other},
      {"a death without a date", "1912", " ", "1914", "", false, strong, "", only_each_other},
      {"a record dead before its own birth", "1914", "1910", "1913", "", false, strong, "", only_each_other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t;
    auto father = t.person("Paweł Kulik", "M");
    auto a = t.person("Anna Kulik", "F");
    auto b = t.person("Anna Kulik", "F");
    auto dated = [&](const std::string& who, const char* kind, const char* date) {
      if (*date) t.fact(who, kind, date);
    };
    dated(a, "birth", c.birth_a);
    dated(a, "death", c.death_a);
    dated(b, "birth", c.birth_b);
    dated(b, "death", c.death_b);
    t.link(father, a);
    t.link(father, b);
    // A third child gives both records a sibling they share, which turns the siblings line from
    // unknown into supporting.
    if (c.other_child) t.link(father, t.person("Jan Kulik", "M"));
    auto got = duplicates(t);
    ASSERT_EQ(got.size(), 1u);
    const auto& ev = got[0].evidence;
    EXPECT_EQ(got[0].title, c.title);
    EXPECT_EQ(got[0].person_ids, (std::vector<std::string>{a, b}));
    const auto line = std::find_if(ev.begin(), ev.end(), [&](const auto& l) { return l.starts_with(died_first); });
    if (c.line.empty()) {
      EXPECT_EQ(line, ev.end()) << *line;
    } else {
      ASSERT_NE(line, ev.end());
      EXPECT_EQ(*line, c.line);
      // After the lines of the relatives, before the provenance.
      EXPECT_EQ(line + 2, ev.end());
      EXPECT_FALSE(got[0].merge_candidate);
      EXPECT_EQ(got[0].confidence, "low");
    }
    EXPECT_TRUE(std::any_of(ev.begin(), ev.end(), [&](const auto& l) { return l.starts_with(c.siblings); }));
  }
}

TEST(Duplicates, StrongWithoutMergeCandidateWhenTheStricterTestFails) {
  // A death given as ABT 1903, or a birth two years apart, keeps the strong title but fails the
  // stricter merge test, so no merge candidate is offered.
  const std::pair<const char*, const char*> cases[] = {{"1851", "ABT 1903"}, {"1852", "1900"}};
  for (const auto& [birth, death] : cases) {
    SCOPED_TRACE(std::string(birth) + " / " + death);
    Family f(birth, death);
    auto got = duplicates(f.t);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].title, "Strong duplicate candidate: John Smith");
    EXPECT_FALSE(got[0].merge_candidate);
  }
}

TEST(Duplicates, EqualScoresKeepTheEarlierPerson) {
  Family f("1851", "1900");
  auto got = duplicates(f.t);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].merge_candidate);
  // Neither record has an extra fact here, so the tie keeps the first person in person_ids as
  // survivor.
  EXPECT_EQ(got[0].merge_candidate->survivor_id, got[0].person_ids[0]);
}

TEST(Duplicates, PairsAreListedOnceInPairOrder) {
  Tree t;
  auto a = t.person("Ann Lee");
  auto b = t.person("Ann Lee");
  auto c = t.person("Ann Lee");
  // b's variant equals its own name. This gives b a second copy of the shared key, yet each pair
  // is still reported once, so three people give three pairs.
  t.variant(b, "Ann Lee");  // a second shared key must not repeat the pair
  auto got = duplicates(t);
  ASSERT_EQ(got.size(), 3u);
  // All three titles are equal, so the stable sort keeps the rule's pair order.
  auto ids = [&](size_t k) { return got[k].person_ids; };
  std::vector<std::string> order = {a, b, c};  // people with equal names come in insertion order
  EXPECT_EQ(ids(0), (std::vector<std::string>{order[0], order[1]}));
  EXPECT_EQ(ids(1), (std::vector<std::string>{order[0], order[2]}));
  EXPECT_EQ(ids(2), (std::vector<std::string>{order[1], order[2]}));
}

}  // namespace
