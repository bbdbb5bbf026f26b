#pragma once
// People of one tree: reading one or all of them, the light tree core for the canvas, saving a
// person with its name variants and facts, and deleting people after a preview.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/list_stream.h"
#include "base/result.h"
#include "db/records.h"
#include "db/sqlite.h"
#include "db/store.h"

namespace db {

// One fact as stored; "Query returned no rows" when there is none.
Result<Fact> get_fact_from(const Connection& conn, std::string_view fact_id);

// One person in full on the caller's connection: variants ordered by value, facts by kind then
// date text. "Query returned no rows" for an unknown id.
Result<Person> get_person_from(const Connection& conn, std::string_view person_id);

// As get_person_from, on a connection of its own.
Result<Person> get_person(const Store& store, std::string_view tree_id, std::string_view person_id);

// The LIKE pattern for a name search: trimmed, with the escape character and both wildcards escaped,
// wrapped in '%'. An absent or blank search gives "%%", which matches everyone.
std::string search_pattern(const std::optional<std::string>& search);

// Every person whose name or a name variant contains the search (ASCII letters match either case),
// ordered by name, each in full.
Result<std::vector<Person>> list_people_from(const Connection& conn, const std::optional<std::string>& search);
Result<std::vector<Person>> list_people(const Store& store, std::string_view tree_id,
                                        const std::optional<std::string>& search);

// The same list as list_people_from, as the JSON text of its records, written straight from the rows
// without building the records first: the reply of a whole tree is written at a fraction of the cost.
// Given a stream, a listing of the whole tree hands its people on in runs as it writes them; the runs
// are handed on on the calling thread while the writing goes on on another. A search writes its whole
// answer. On the caller's connection alone, each person's variants and facts are looked up as the
// person is written; list_people_json also reads them in passes of their own meanwhile, on
// connections of their own, and takes them from there once those are done.
Result<JsonText> list_people_json_from(const Connection& conn, const std::optional<std::string>& search,
                                       base::ListStream* stream = nullptr);
Result<JsonText> list_people_json(const Store& store, std::string_view tree_id,
                                  const std::optional<std::string>& search, base::ListStream* stream = nullptr);

// Every person in summary form, ordered by name: no notes or variants, and only the first birth and
// first death date as synthetic facts.
Result<std::vector<Person>> list_people_summaries_from(const Connection& conn);

// People summaries, relationships and the home person, for the canvas.
Result<TreeCore> load_tree_core(const Store& store, std::string_view tree_id);

// The same tree core as load_tree_core, as its JSON text, written straight from the rows. Given a
// stream, it hands its people and then its relationships on in runs as it writes them, on the
// calling thread. The relationships and the life dates are read on connections of their own while
// the people are written.
Result<JsonText> load_tree_core_json(const Store& store, std::string_view tree_id, base::ListStream* stream = nullptr);

// Creates or rewrites a person with its variants and facts in one transaction and records
// "Added person" or "Updated person". Answers the saved person as read back. Before the tree is
// opened it refuses a text longer than its bound (db/text.h) with "{what} can be at most {n}
// characters long", such as "A name can be at most 500 characters long".
Result<Person> save_person(const Store& store, std::string_view tree_id, PersonInput input);

// What deleting each given person would take with it, in the given order.
Result<std::vector<CleanupDependency>> preview_people_deletion(const Store& store, std::string_view tree_id,
                                                               const std::vector<std::string>& person_ids);

// Deletes the given people with everything that hangs on them and records one "cleanup" change.
Status delete_people(const Store& store, std::string_view tree_id, const std::vector<std::string>& person_ids);

}  // namespace db
