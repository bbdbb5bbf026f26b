#pragma once
// A tree planted with every kind of issue, and review marks of every sort set on a list's issues:
// shared by the tests of the whole list's text and of its windows.

#include <string>
#include <vector>

#include "db/sqlite.h"
#include "issues/issue.h"
#include "issues_fixture.h"

namespace issues_planted {

using issues_fixture::Tree;

// Every kind of issue, every evidence line of the duplicate rule, marks of every sort (current,
// stale, both on one issue, a birthplace review), equal sort keys, and texts that need escaping
// or are not UTF-8 at the joints of evidence lines.
inline void plant(Tree& t) {
  // A parent whose name ends in half a character, and a child whose name starts with the other half.
  auto broken = t.person("Broken \xC3", "F");
  auto mother = t.person("Mary \"Polly\" O'Neil\tSmith", "F");
  t.fact(mother, "birth", "1800", "Cork");
  auto a = t.person("Se\xC3\xA1n \xC3\x93 Briain", "M");
  auto b = t.person("Se\xC3\xA1n \xC3\x93 Briain", "M", "notes");
  t.fact(a, "birth", "1830", "Cork");
  t.fact(a, "birth", "1830", "Dublin");
  t.fact(b, "birth", "1831", "", t.source());
  t.fact(b, "death", "1820");
  t.link(mother, a);
  t.link(mother, b);
  t.link(broken, a);
  auto half = t.person("\xA9half", "F");
  t.link(half, b, "spouse");
  t.link(a, t.person("Kid A"));
  t.link(b, t.person("Kid B"));

  // Conflicts: sex, parents, deaths, places, a direct link.
  auto c = t.person("Ann\\Lee \u2028 \x01", "F");
  auto d = t.person("ann lee", "M ");
  t.fact(c, "birth", "1900", "Boston");
  t.fact(d, "birth", "1901", "Salem");
  t.fact(c, "death", "1950");
  t.fact(d, "death", "1990");
  t.link(c, d, "partner");
  auto old = t.person("Old Parent");
  t.fact(old, "birth", "1700");
  t.link(old, c);
  t.link(t.person("Other Parent"), d);
  t.link(c, old, "adoptive_parent");  // a cycle

  // Ties: pairs and unlinked people with equal titles, kept in the order the rules made them.
  for (int i = 0; i < 4; ++i) t.person("John Smith");
  auto v = t.person("Jon Smith");
  t.variant(v, "John Smith");
  auto e = t.person("Eve Early");
  auto f = t.person("Eve Early", "", "has notes");
  t.fact(e, "birth", "1850");
  t.fact(f, "birth", "1851");
  t.fact(f, "death", "ABT 1903");
  t.fact(e, "death", "1900");
  auto sib = t.person("Sibling");
  auto p = t.person("Shared Parent");
  t.link(p, e);
  t.link(p, f);
  t.link(p, sib);
  // A child named after an elder sibling who had died: one died before the other was born.
  auto elder = t.person("Zofia Kulik", "F");
  auto younger = t.person("Zofia Kulik", "F");
  t.fact(elder, "birth", "1912");
  t.fact(elder, "death", "12 JUN 1912");
  t.fact(younger, "birth", "26 DEC 1914");
  t.link(p, elder);
  t.link(p, younger);
  t.fact(t.person("Hal Roe"), "birth", "1900");
  t.fact(t.person("Hal Roe"), "birth", "1902");
  t.person("");
  t.person("");
  t.bump_revision();
}

inline void mark(const db::Connection& conn, const std::vector<issues::Issue>& list) {
  size_t n = 0;
  for (const auto& issue : list) {
    const bool dismiss = n % 3 == 0;
    const bool review = n % 4 == 1 || n % 5 == 0;
    const std::string fp = n % 7 == 6 ? "stale" : issue.fingerprint;
    if (dismiss) {
      Tree::must(db::execute(conn, "INSERT INTO dismissed_issues(issue_key,fingerprint,dismissed_at) VALUES(?1,?2,'x')",
                             issue.key, fp));
    }
    if (review) {
      Tree::must(db::execute(conn, "INSERT INTO reviewed_issues(issue_key,fingerprint,reviewed_at) VALUES(?1,?2,'x')",
                             issue.key, fp));
    }
    if (issue.kind == "birthplace") {
      Tree::must(db::execute(conn,
                             "INSERT INTO birthplace_resolutions(person_id,fingerprint,preferred_fact_id,"
                             "alternatives_json,reviewed_at) VALUES(?1,?2,'f','[]','x')",
                             issue.person_ids.front(), issue.fingerprint));
    }
    ++n;
  }
}

inline void mark(Tree& t, const std::vector<issues::Issue>& list) { mark(t.conn, list); }

}  // namespace issues_planted
