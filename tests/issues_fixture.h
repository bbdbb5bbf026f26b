/*
 * Test fixture that creates a raw tree in a TestStore, opens its connection and inserts people,
 * name variants, facts, sources and relationships directly by SQL, each helper returning the new
 * row's id. Revision helpers read and raise the meta revision without writing any change row.
 * Every write goes through must, which records a test failure on error.
 */
#pragma once
// A small tree written row by row, for the issue and repair tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/ids.h"
#include "db/sqlite.h"
#include "db/store.h"
#include "support/support.h"

namespace issues_fixture {

class Tree {
 public:
  // tree_id is initialised from ts.store, which works because ts is declared before tree_id and so
  // is constructed first.
  Tree() : tree_id(testing_support::add_raw_tree(ts.store)) {
    auto c = ts.store.tree(tree_id);
    EXPECT_TRUE(c.has_value()) << c.error();
    conn = std::move(*c);
  }

  const Store& store() const { return ts.store; }

  // Every person gets living_status 'unknown'; sex and notes default to empty and version to 1.
  std::string person(const std::string& name, const std::string& sex = "", const std::string& notes = "",
                     int64_t version = 1) {
    auto id = base::id();
    must(db::execute(conn,
                     "INSERT INTO people(id,name,notes,living_status,sex,version) VALUES(?1,?2,?3,'unknown',?4,?5)", id,
                     name, notes, sex, version));
    return id;
  }

  void variant(const std::string& person_id, const std::string& value) {
    must(db::execute(conn, "INSERT INTO names(id,person_id,value) VALUES(?1,?2,?3)", base::id(), person_id, value));
  }

  // Provenance is always 'user'; an absent source binds as null.
  std::string fact(const std::string& person_id, const std::string& kind, const std::string& date,
                   const std::string& place = "", const std::optional<std::string>& source = std::nullopt,
                   const std::string& detail = "") {
    auto id = base::id();
    must(db::execute(conn,
                     "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) "
                     "VALUES(?1,?2,?3,?4,?5,?6,'user',?7)",
                     id, person_id, kind, date, place, detail, source));
    return id;
  }

  std::string source(const std::string& title = "Register") {
    auto id = base::id();
    must(db::execute(conn, "INSERT INTO sources(id,title) VALUES(?1,?2)", id, title));
    return id;
  }

  // from is bound to from_id and to to_id; kind defaults to biological_parent.
  std::string link(const std::string& from, const std::string& to, const std::string& kind = "biological_parent",
                   const std::optional<std::string>& source = std::nullopt) {
    auto id = base::id();
    must(db::execute(
        conn, "INSERT INTO relationships(id,from_id,to_id,kind,provenance,source_id) VALUES(?1,?2,?3,?4,'user',?5)", id,
        from, to, kind, source));
    return id;
  }

  // Reads the revision row from meta, cast to an integer.
  int64_t revision() { return *db::query_int(conn, "SELECT CAST(value AS INTEGER) FROM meta WHERE key='revision'"); }

  // Makes the tree look changed without any change row.
  void bump_revision() {
    must(db::execute(conn, "UPDATE meta SET value=CAST(value AS INTEGER)+1 WHERE key='revision'"));
  }

  // ASSERT_TRUE inside a helper returns only from must itself; the failure is recorded and the
  // caller carries on.
  static void must(const Status& st) { ASSERT_TRUE(st.has_value()) << st.error(); }

  testing_support::TestStore ts;
  std::string tree_id;
  db::Connection conn;
};

}  // namespace issues_fixture
