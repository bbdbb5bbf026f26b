/*
 * Checks the rules behind the issue list one at a time: chronology, birthplace, parent age, parent
 * cycles and unlinked people. Each rule is tested in a fresh tree against its key, title, evidence
 * lines and fingerprint. Dates are read as ranges, so qualifiers such as ABT, BEF and AFT, partial
 * days and BC years decide whether two facts can conflict. The tests also fix the final order of
 * the list and show that dismissed and reviewed marks hold only while their stored fingerprint
 * matches the issue's current one.
 */
#include <gtest/gtest.h>

#include "issues/list_issues.h"
#include "issues_fixture.h"

using issues_fixture::Tree;

namespace {

// Fails the test when listing fails but still returns an empty list, so the caller's size checks
// can run.
std::vector<issues::Issue> list(Tree& t) {
  auto got = issues::list_issues(t.store(), t.tree_id);
  EXPECT_TRUE(got.has_value()) << got.error();
  return got.value_or(std::vector<issues::Issue>{});
}

// Keeps, in list order, only the issues whose key starts with the rule prefix, so a test can
// ignore other rules that its tree also sets off.
std::vector<issues::Issue> of_kind(const std::vector<issues::Issue>& all, const std::string& prefix) {
  std::vector<issues::Issue> out;
  for (const auto& i : all) {
    if (i.key.starts_with(prefix)) out.push_back(i);
  }
  return out;
}

TEST(IssueList, EmptyTreeAndBadIdentifiers) {
  Tree t;
  EXPECT_TRUE(list(t).empty());
  // A malformed id and a well-formed id that names no tree give different refusals.
  EXPECT_EQ(issues::list_issues(t.store(), "nope").error(), "Invalid tree ID");
  EXPECT_EQ(issues::list_issues(t.store(), "7b0c2a4e-1111-4222-8333-944455556666").error(), "Tree not found");
  // A single person sets off no rule; the unlinked rule needs at least two people.
  t.person("Alone");
  EXPECT_TRUE(list(t).empty()) << "one person alone is never unlinked";
}

TEST(IssueList, ChronologyIssueCarriesTheDeathFactAndItsTexts) {
  Tree t;
  // The fourth argument is a number stored with the person, and it leads the fingerprint, as in
  // 3:1900:1899.
  auto p = t.person("Ann Lee", "", "", 3);
  auto b = t.fact(p, "birth", "1900");
  auto d = t.fact(p, "death", "1899");
  // Bumping the revision once makes the issue carry revision 1.
  t.bump_revision();
  auto all = list(t);
  ASSERT_EQ(all.size(), 1u);
  const auto& i = all[0];
  // The key joins the birth and death fact ids, so a person can have one issue for each such pair.
  EXPECT_EQ(i.key, "chronology:" + b + ":" + d);
  EXPECT_EQ(i.kind, "chronology");
  EXPECT_EQ(i.category, "chronology");
  EXPECT_EQ(i.severity, "high");
  EXPECT_EQ(i.fix_effort, "quick");
  EXPECT_EQ(i.title, "Ann Lee: death before birth");
  EXPECT_EQ(i.evidence,
            (std::vector<std::string>{"Birth: 1900 (recorded year 1900)", "Death: 1899 (recorded year 1899)"}));
  EXPECT_EQ(i.confidence, "high");
  EXPECT_EQ(i.person_ids, std::vector<std::string>{p});
  EXPECT_EQ(i.proposed_fact_id, d);
  // The fingerprint is the person's number followed by both date texts, so editing either date
  // gives a new fingerprint.
  EXPECT_EQ(i.fingerprint, "3:1900:1899");
  EXPECT_EQ(i.revision, 1);

  // As JSON, the issue writes its sixteen keys in a fixed camelCase order and writes the missing
  // merge candidate as null rather than leaving it out.
  issues::Json j = i;
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"key", "kind", "category", "severity", "fixEffort", "title", "explanation",
                                            "evidence", "confidence", "personIds", "proposedFactId", "mergeCandidate",
                                            "revision", "fingerprint", "dismissed", "reviewed"}));
  EXPECT_TRUE(j["mergeCandidate"].is_null());
  EXPECT_EQ(j["proposedFactId"], d);
}

// An issue is raised only when the latest possible death precedes the earliest possible birth. For
// example, 1900 against BEF 1900 conflicts, and so does AFT 1900 against 1900. ABT, equal years, a
// dual year and an unreadable date never conflict, and a calendar escape before the date is read
// past.
TEST(IssueList, ChronologyNeedsRangesThatCannotOverlap) {
  struct Case {
    const char* birth;
    const char* death;
    bool issue;
  } cases[] = {
      {"1900", "1899", true},
      {"ABT 1900", "1899", false},
      {"1900", "1900", false},
      {"BEF 1900", "1800", false},
      {"1900", "AFT 1800", false},
      {"unknown", "1800", false},
      {"1900", "BEF 1900", true},
      {"AFT 1900", "1900", true},
      // A day or month before the year leaves that year open: buried within days of the birth.
      {"24 MAR 1762", "BEF 29 MAR 1762", false},
      {"AFT 5 DEC 1900", "1900", false},
      {"1900", "BEF 1 JAN 1900", true},
      {"AFT 31 DEC 1900", "1900", true},
      // Years before Christ count backwards: these deaths come after their births.
      {"1996 BC", "1847 BC", false},
      {"ABT 990 BC", "ABT 955 BC", false},
      {"44 BC", "14 AD", false},
      {"1847 BC", "1996 BC", true},
      {"@#DJULIAN@ 1700", "1699", true},
      {"1723/24", "1723", false},
  };
  // Each case builds its own tree, so an issue from one pair cannot reach another case's count.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.birth) + " / " + c.death);
    Tree t;
    auto p = t.person("P");
    t.fact(p, "birth", c.birth);
    t.fact(p, "death", c.death);
    EXPECT_EQ(of_kind(list(t), "chronology:").size(), c.issue ? 1u : 0u);
  }
}

// Births and deaths pair in the order their facts were added, with the birth outermost, so two of
// each give four issues.
TEST(IssueList, ChronologyPairsEveryBirthWithEveryDeathInFactOrder) {
  Tree t;
  auto p = t.person("P");
  auto b1 = t.fact(p, "birth", "1900");
  auto b2 = t.fact(p, "birth", "1901");
  auto d1 = t.fact(p, "death", "1800");
  auto d2 = t.fact(p, "death", "1801");
  // A kind of Birth with a capital is not treated as a birth, so its year 2000 adds no pairs.
  t.fact(p, "Birth", "2000");  // kinds compare exactly
  auto got = of_kind(list(t), "chronology:");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].key, "chronology:" + b1 + ":" + d1);
  EXPECT_EQ(got[1].key, "chronology:" + b1 + ":" + d2);
  EXPECT_EQ(got[2].key, "chronology:" + b2 + ":" + d1);
  EXPECT_EQ(got[3].key, "chronology:" + b2 + ":" + d2);
}

// Places are compared after lowercasing and dropping spaces and punctuation, so boston. matches
// Boston and st louis matches St. Louis. An empty or punctuation-only place against one real place
// sets off nothing.
TEST(IssueList, BirthplaceIssueComparesNormalisedPlaces) {
  struct Case {
    const char* a;
    const char* b;
    bool issue;
  } cases[] = {{"Boston", "Boston, MA", true},
               {"Boston", "boston.", false},
               {"St. Louis", "st louis", false},
               {"Boston", "", false},
               {"Boston", " .", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    Tree t;
    auto p = t.person("P");
    t.fact(p, "birth", "1850", c.a);
    t.fact(p, "birth", "1851", c.b);
    EXPECT_EQ(of_kind(list(t), "birthplace:").size(), c.issue ? 1u : 0u);
  }
}

TEST(IssueList, BirthplaceEvidenceAndFingerprint) {
  Tree t;
  auto p = t.person("Eve Moss");
  // A birth with no date still lists its place, just without the date part.
  auto f1 = t.fact(p, "birth", "", "Hull");
  auto f2 = t.fact(p, "birth", "1850", "York, England");
  auto f3 = t.fact(p, "birth", "1851", ".");  // only punctuation: listed, fingerprinted with an empty key
  t.fact(p, "birth", "1852", "   ");          // only spaces: listed, not fingerprinted
  // Four birth places give one issue for the person, keyed by the person id.
  auto got = of_kind(list(t), "birthplace:");
  ASSERT_EQ(got.size(), 1u);
  const auto& i = got[0];
  EXPECT_EQ(i.key, "birthplace:" + p);
  EXPECT_EQ(i.title, "Eve Moss: possible birthplace variation");
  EXPECT_EQ(i.category, "place_conflicts");
  EXPECT_EQ(i.severity, "medium");
  EXPECT_EQ(i.fix_effort, "assisted");
  // Each evidence line is the place as entered, followed by a middle dot and the date only when
  // there is one; the spaces-only place shows its spaces.
  EXPECT_EQ(i.evidence, (std::vector<std::string>{"Birthplace: Hull", "Birthplace: York, England \u00b7 1850",
                                                  "Birthplace: . \u00b7 1851", "Birthplace:     \u00b7 1852"}));
  // Each item joins the fact id, the date text and the normalised place with colons. The items are
  // sorted and joined with '|', and the spaces-only fact adds none.
  std::vector<std::string> items = {f1 + "::hull", f2 + ":1850:yorkengland", f3 + ":1851:"};
  std::sort(items.begin(), items.end());
  EXPECT_EQ(i.fingerprint, items[0] + "|" + items[1] + "|" + items[2]);
  EXPECT_EQ(i.confidence, "medium");
  // A birthplace issue proposes no single fact.
  EXPECT_FALSE(i.proposed_fact_id);
}

// With the parent born 1900, child births from 1912 through 1980 pass. 1911 is a gap of eleven
// years, 1981 is eighty-one, and 1890 puts the child before the parent. A child with no birth date
// sets off nothing.
TEST(IssueList, ParentAgeAcceptsGapsFromTwelveToEighty) {
  struct Case {
    const char* child_birth;
    bool issue;
  } cases[] = {{"1911", true}, {"1912", false}, {"1980", false}, {"1981", true}, {"1890", true}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child_birth);
    Tree t;
    auto parent = t.person("Old Tom", "", "", 2);
    auto child = t.person("Young Tom", "", "", 5);
    t.fact(parent, "birth", "1900");
    t.fact(child, "birth", c.child_birth);
    // The rule applies to an adoptive_parent link too, and the link's kind becomes the last
    // evidence line.
    auto rel = t.link(parent, child, "adoptive_parent");
    auto got = of_kind(list(t), "parent_age:");
    ASSERT_EQ(got.size(), c.issue ? 1u : 0u);
    if (!c.issue) continue;
    const auto& i = got[0];
    // The key and the end of the fingerprint name the relationship; the fingerprint starts with
    // the two people's stored numbers, 2 and 5.
    EXPECT_EQ(i.key, "parent_age:" + rel);
    EXPECT_EQ(i.title, "Check Old Tom and Young Tom");
    EXPECT_EQ(i.kind, "connection");
    EXPECT_EQ(i.severity, "medium");
    EXPECT_EQ(i.evidence, (std::vector<std::string>{"Old Tom born 1900", std::string("Young Tom born ") + c.child_birth,
                                                    "Recorded relationship: adoptive_parent"}));
    // The parent comes first in the person ids.
    EXPECT_EQ(i.person_ids, (std::vector<std::string>{parent, child}));
    EXPECT_EQ(i.fingerprint, "2:5:" + rel);
  }
}

// BC years count down, so 1996 BC to 1966 BC is a thirty-year gap that passes, and 20 BC to 10 AD
// passes too, while 1996 BC to 1996 is far past eighty.
TEST(IssueList, ParentAgeCountsYearsBeforeChristBackwards) {
  struct Case {
    const char* parent_birth;
    const char* child_birth;
    bool issue;
  } cases[] = {{"1996 BC", "1966 BC", false},
               {"1966 BC", "1996 BC", true},
               {"20 BC", "10 AD", false},
               {"ABT 1091 BC", "ABT 1062 BC", false},
               {"1996 BC", "1996", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.parent_birth) + " / " + c.child_birth);
    Tree t;
    auto parent = t.person("Terah");
    auto child = t.person("Abram");
    t.fact(parent, "birth", c.parent_birth);
    t.fact(child, "birth", c.child_birth);
    t.link(parent, child);
    auto got = of_kind(list(t), "parent_age:");
    ASSERT_EQ(got.size(), c.issue ? 1u : 0u);
    // The evidence keeps the date texts as entered, with their BC suffix.
    if (c.issue && std::string_view(c.parent_birth) == "1966 BC") {
      EXPECT_EQ(got[0].evidence[0], "Terah born 1966 BC");
      EXPECT_EQ(got[0].evidence[1], "Abram born 1996 BC");
    }
  }
}

TEST(IssueList, ParentAgeTitleWithCircularIsHighSeverity) {
  Tree t;
  auto parent = t.person("Circular Jo");
  auto child = t.person("Kid");
  t.fact(parent, "birth", "1900");
  t.fact(child, "birth", "1905");
  t.link(parent, child);
  auto got = of_kind(list(t), "parent_age:");
  ASSERT_EQ(got.size(), 1u);
  // With a five-year gap under the default link kind, the expected severity is high, unlike the
  // medium seen with the adoptive link.
  EXPECT_EQ(got[0].severity, "high");
}

// Each parent-kind link of a pair that points both ways gives its own cycle issue, keyed and
// fingerprinted by the link id. The spouse link between the same pair is ignored.
TEST(IssueList, CycleGivesOneIssuePerLinkOfThePair) {
  Tree t;
  auto a = t.person("A");
  auto b = t.person("B");
  auto ab = t.link(a, b, "biological_parent");
  auto ba = t.link(b, a, "step_parent");
  t.link(a, b, "spouse");  // not a parent kind
  auto got = of_kind(list(t), "cycle:");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].key, "cycle:" + ab);
  EXPECT_EQ(got[0].title, "Circular parent relationship");
  EXPECT_EQ(got[0].severity, "high");
  EXPECT_EQ(got[0].category, "relationships");
  // The evidence joins the two ids with an arrow from parent to child, and the person ids keep
  // that direction.
  EXPECT_EQ(got[0].evidence, std::vector<std::string>{a + " \u2192 " + b});
  EXPECT_EQ(got[0].fingerprint, ab);
  EXPECT_EQ(got[1].key, "cycle:" + ba);
  EXPECT_EQ(got[1].person_ids, (std::vector<std::string>{b, a}));
}

// A person linked as their own parent gives both a parent-age issue and a cycle issue, and the
// link also counts as a connection, so A is not unlinked.
TEST(IssueList, SelfParentLinkIsBothAgeAndCycle) {
  Tree t;
  auto a = t.person("A");
  t.person("B");
  t.fact(a, "birth", "1900");
  auto self = t.link(a, a, "unknown_parent");
  auto all = list(t);
  EXPECT_EQ(of_kind(all, "parent_age:").size(), 1u);
  ASSERT_EQ(of_kind(all, "cycle:").size(), 1u);
  EXPECT_EQ(of_kind(all, "cycle:")[0].key, "cycle:" + self);
  EXPECT_EQ(of_kind(all, "unlinked:").size(), 1u) << "only B is unlinked";
}

// An empty name is used as it stands, giving the title ' is not connected' and the evidence
// 'Person: ', and the fingerprint is only the stored number 7.
TEST(IssueList, UnlinkedPeopleOnceTheTreeHasTwo) {
  Tree t;
  auto a = t.person("", "", "", 7);
  auto b = t.person("Bea");
  auto got = of_kind(list(t), "unlinked:");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].key, "unlinked:" + a);
  EXPECT_EQ(got[0].title, " is not connected");
  EXPECT_EQ(got[0].evidence, std::vector<std::string>{"Person: "});
  EXPECT_EQ(got[0].fingerprint, "7");
  EXPECT_EQ(got[0].severity, "low");
  EXPECT_EQ(got[0].category, "disconnected");
  EXPECT_EQ(got[1].key, "unlinked:" + b);
  // Any link, a partner link here, connects both people and clears both issues.
  t.link(a, b, "partner");
  EXPECT_TRUE(of_kind(list(t), "unlinked:").empty());
}

TEST(IssueList, FinalOrderIsDismissedThenSeverityThenTitleBytes) {
  Tree t;
  auto zoe = t.person("Zoe");
  auto anna = t.person("anna");
  auto ab = t.person("Check A and B");  // unlinked titles "... is not connected"
  (void)ab;
  t.fact(zoe, "birth", "1900");
  t.fact(zoe, "death", "1800");
  t.fact(anna, "birth", "1900");
  t.fact(anna, "death", "1800");
  auto all = list(t);
  std::vector<std::string> titles;
  for (const auto& i : all) titles.push_back(i.title);
  // Issues sort by dismissal, then by severity from high down, then by title bytes, so the
  // uppercase titles come before anna and the high chronology issues lead the low unlinked ones.
  EXPECT_EQ(titles, (std::vector<std::string>{"Zoe: death before birth", "anna: death before birth",
                                              "Check A and B is not connected", "Zoe is not connected",
                                              "anna is not connected"}));

  // Dismissing Zoe's chronology issue moves it behind everything else.
  const auto zoe_issue = all[0];
  // A hand-inserted row carrying the issue's own fingerprint is enough to mark the issue
  // dismissed.
  Tree::must(
      db::execute(t.conn, "INSERT INTO dismissed_issues VALUES(?1,?2,'now')", zoe_issue.key, zoe_issue.fingerprint));
  all = list(t);
  EXPECT_EQ(all.back().key, zoe_issue.key);
  EXPECT_TRUE(all.back().dismissed);
  EXPECT_EQ(all.front().title, "anna: death before birth");
}

TEST(IssueList, MarksHoldOnlyWhileTheFingerprintMatches) {
  Tree t;
  auto p = t.person("P");
  auto b = t.fact(p, "birth", "1900");
  auto d = t.fact(p, "death", "1899");
  auto issue = list(t).at(0);
  Tree::must(db::execute(t.conn, "INSERT INTO dismissed_issues VALUES(?1,?2,'now')", issue.key, issue.fingerprint));
  Tree::must(db::execute(t.conn, "INSERT INTO reviewed_issues VALUES(?1,?2,'now')", issue.key, issue.fingerprint));
  auto again = list(t).at(0);
  EXPECT_TRUE(again.dismissed);
  EXPECT_TRUE(again.reviewed);

  // The new death date changes the fingerprint while the key stays the same, so both marks stop
  // applying.
  Tree::must(db::execute(t.conn, "UPDATE facts SET date_text='1898' WHERE id=?1", d));
  again = list(t).at(0);
  EXPECT_EQ(again.key, "chronology:" + b + ":" + d);
  EXPECT_FALSE(again.dismissed);
  EXPECT_FALSE(again.reviewed);
  EXPECT_EQ(*db::query_int(t.conn, "SELECT count(*) FROM dismissed_issues"), 1) << "the row itself stays";
}

TEST(IssueList, BirthplaceReviewCountsAsReviewedUntilTheBirthFactsChange) {
  Tree t;
  auto p = t.person("P");
  t.fact(p, "birth", "1850", "Hull");
  auto york = t.fact(p, "birth", "1851", "York");
  auto issue = list(t).at(0);
  ASSERT_EQ(issue.kind, "birthplace");
  // A stored birthplace resolution with the issue's fingerprint counts as reviewed without
  // dismissing the issue.
  Tree::must(db::execute(t.conn,
                         "INSERT INTO birthplace_resolutions(person_id,fingerprint,preferred_fact_id,alternatives_json,"
                         "reviewed_at) VALUES(?1,?2,?3,'[]','now')",
                         p, issue.fingerprint, york));
  EXPECT_TRUE(list(t).at(0).reviewed);
  EXPECT_FALSE(list(t).at(0).dismissed);
  // A third birth fact changes the fingerprint, so the stored resolution no longer applies.
  t.fact(p, "birth", "1852", "Leeds");
  EXPECT_FALSE(list(t).at(0).reviewed);
}

}  // namespace
