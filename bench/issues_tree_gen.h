/*
 * Generates a family tree on disk for the issue benchmarks and owns the temporary folder it lives
 * in. generate_tree creates a fresh store, registers one tree in the catalog, then writes people,
 * facts, alternate names and relationships in one transaction, drawing names, places and dates
 * from the helpers above with a single seeded generator. Couples are either new founders or two
 * people taken from a pool of earlier children, and each couple has one to five children, so
 * generations build up until the target count is reached. Along the way it plants second birth
 * facts, deaths before birth and people recorded twice.
 */
#pragma once
// A generated family tree for the issue benchmarks: families over several generations with
// realistic names, dates and places, a few per cent of people recorded twice, some birthplace
// variations and a handful of impossible dates.

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/ids.h"
#include "db/sqlite.h"
#include "db/store.h"

namespace issues_bench {

namespace fs = std::filesystem;

// The tree's folder is removed when the value goes away.
struct GeneratedTree {
  // Empty once the value has been moved from, which is how the destructor knows there is nothing
  // to remove.
  fs::path root;
  Store store;
  std::string tree_id;
  // people counts every inserted person, copies included; duplicates counts only the copies.
  int people = 0;
  int duplicates = 0;

  GeneratedTree() = default;
  // std::exchange leaves other.root empty, so of the two values only the new one removes the
  // folder when both are destroyed.
  GeneratedTree(GeneratedTree&& other) noexcept
      : root(std::exchange(other.root, {})),
        store(std::move(other.store)),
        tree_id(std::move(other.tree_id)),
        people(other.people),
        duplicates(other.duplicates) {}
  // Move assignment is deleted, so a GeneratedTree can only be built by moving and is never
  // assigned over.
  GeneratedTree& operator=(GeneratedTree&&) = delete;
  // Errors go into ec and are ignored, so a folder that cannot be deleted does not make the
  // destructor throw.
  ~GeneratedTree() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

// make_name splits this list at its midpoint: with 100 entries, indexes 0 to 49 serve men and 50
// to 99 women.
inline const std::vector<std::string>& given_names() {
  static const std::vector<std::string> names = {
      "John",     "William",   "James",  "George",   "Charles",   "Thomas",    "Henry",    "Joseph",       "Edward",
      "Robert",   "Samuel",    "David",  "Richard",  "Frederick", "Walter",    "Arthur",   "Albert",       "Alfred",
      "Francis",  "Peter",     "Daniel", "Benjamin", "Isaac",     "Jacob",     "Matthew",  "Andrew",       "Hugh",
      "Patrick",  "Michael",   "Owen",   "Ernest",   "Harold",    "Herbert",   "Leonard",  "Stanley",      "Sidney",
      "Percy",    "Reginald",  "Cyril",  "Lewis",    "Mary",      "Elizabeth", "Sarah",    "Ann",          "Jane",
      "Margaret", "Catherine", "Ellen",  "Emma",     "Alice",     "Martha",    "Hannah",   "Susan",        "Harriet",
      "Eliza",    "Charlotte", "Louisa", "Emily",    "Florence",  "Edith",     "Agnes",    "Isabella",     "Rose",
      "Lucy",     "Clara",     "Ada",    "Annie",    "Fanny",     "Maria",     "Julia",    "Dorothy",      "Mabel",
      "Ethel",    "Gladys",    "Lilian", "Violet",   "Winifred",  "Beatrice",  "Hilda",    "Ivy",          "Anna",
      "Johanna",  "Greta",     "Ingrid", "Sofia",    "Karl",      "Johan",     "Lars",     "Nils",         "Erik",
      "Marie",    "Jeanne",    "Pierre", "Louis",    "Antoine",   "Giuseppe",  "Giovanni", "Maria Teresa", "Seán",
      "Brigid"};
  return names;
}

// Every town is joined with every region, giving 34 × 18 = 612 texts such as "York, Devon,
// England"; the lambda runs once, on the first call.
inline const std::vector<std::string>& places() {
  static const std::vector<std::string> list = [] {
    const char* towns[] = {"Hull",      "York",
                           "Leeds",     "Bristol",
                           "Bath",      "Norwich",
                           "Exeter",    "Chester",
                           "Durham",    "Lincoln",
                           "Cork",      "Galway",
                           "Boston",    "Salem",
                           "Albany",    "Quebec",
                           "Hamburg",   "Bremen",
                           "Lyon",      "Nantes",
                           "Turin",     "Genoa",
                           "Uppsala",   "Bergen",
                           "Aarhus",    "Ghent",
                           "Leiden",    "Cardiff",
                           "Swansea",   "Perth",
                           "Dundee",    "Aberdeen",
                           "St. Louis", "Kingston upon Hull"};
    const char* regions[] = {"Yorkshire, England",
                             "Somerset, England",
                             "Norfolk, England",
                             "Devon, England",
                             "County Cork, Ireland",
                             "Massachusetts, USA",
                             "New York, USA",
                             "Ontario, Canada",
                             "Lower Saxony, Germany",
                             "Rhône, France",
                             "Piedmont, Italy",
                             "Sweden",
                             "Norway",
                             "Denmark",
                             "Flanders, Belgium",
                             "Holland, Netherlands",
                             "Wales",
                             "Scotland"};
    std::vector<std::string> out;
    for (const char* t : towns) {
      for (const char* r : regions) out.push_back(std::string(t) + ", " + r);
    }
    return out;
  }();
  return list;
}

// Surnames made from syllables, so that common names repeat as in real trees; a larger tree spans
// more families and so draws on more surnames (at least about 5,000, one per eight people beyond).
inline std::vector<std::string> surnames(size_t wanted) {
  // Every head is joined with every tail first, 95 × 50 = 4,750 names whatever wanted is; only
  // then do middle-syllable names follow, checked before each push so the list stops exactly at
  // wanted. For 100,000 people wanted is 12,500: 4,750 plain names, all 4,750 with "a", then 3,000
  // with "en".
  const char* heads[] = {
      "Ash",   "Black", "Brad",  "Brook", "Cart",  "Clay",  "Cole", "Crane",  "Dal",     "Dun",         "Ed",
      "Fair",  "Field", "Fitz",  "Gold",  "Green", "Hall",  "Har",  "Hol",    "Kent",    "Lang",        "Lock",
      "Mar",   "Mill",  "Moor",  "New",   "Nor",   "Oak",   "Pen",  "Ross",   "Rad",     "Sand",        "Stan",
      "Stone", "Sum",   "Thorn", "Wal",   "West",  "Whit",  "Wood", "Berg",   "Lind",    "Sten",        "Dahl",
      "Holm",  "Lund",  "Sjö",   "Vik",   "Bau",   "Schmi", "Mac",  "O'Brie", "Fitzger", "Van der Ber", "De la Cro",
      "Ber",   "Cas",   "Fer",   "Gal",   "Mon",   "Ab",    "Bel",  "Cor",    "Dor",     "Els",         "Fal",
      "Gar",   "Hen",   "Ing",   "Jar",   "Kel",   "Lor",   "Mer",  "Nel",    "Orm",     "Pal",         "Quin",
      "Rid",   "Sel",   "Tal",   "Ul",    "Ver",   "Wes",   "Yar",  "Zel",    "Bran",    "Cran",        "Drum",
      "Fen",   "Glen",  "Hart",  "Ives",  "Jen",   "Knox",  "Lyn"};
  const char* tails[] = {"ley",   "ton",   "field", "wood", "well",     "by",   "ford",  "ham",  "worth",
                         "more",  "son",   "s",     "er",   "ing",      "dale", "gate",  "man",  "hurst",
                         "combe", "stead", "ström", "berg", "qvist",    "sen",  "mann",  "n",    "ald",
                         "ini",   "ez",    "ot",    "ard",  "ick",      "ock",  "ridge", "shaw", "thwaite",
                         "ow",    "in",    "ell",   "ay",   "er-Smith", "dorf", "holt",  "wick", "ton-Jones",
                         "land",  "ey",    "ary",   "ine",  "ull"};
  const char* middles[] = {"a", "en", "er", "i", "o", "um", "and", "el"};
  std::vector<std::string> out;
  for (const char* h : heads) {
    for (const char* t : tails) out.push_back(std::string(h) + t);
  }
  for (const char* m : middles) {
    for (const char* h : heads) {
      for (const char* t : tails) {
        if (out.size() >= wanted) return out;
        out.push_back(std::string(h) + m + t);
      }
    }
  }
  return out;
}

// Four forms (approximate, range, bare year, before) each take one draw in eight, and a full date
// the other five. For 1820 they give "ABT 1820", "BET 1819 AND 1821", "1820", "BEF 1821" or
// something like "14 MAR 1820"; days run only from 1 to 28, so every month has them.
inline std::string date_text(std::mt19937_64& rng, int year) {
  static const char* months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  switch (rng() % 8) {
    case 0: return "ABT " + std::to_string(year);
    case 1: return "BET " + std::to_string(year - 1) + " AND " + std::to_string(year + 1);
    case 2: return std::to_string(year);
    case 3: return "BEF " + std::to_string(year + 1);
    default: return std::to_string(1 + rng() % 28) + " " + months[rng() % 12] + " " + std::to_string(year);
  }
}

// Builds a tree of `target` people in a fresh data directory under the system's temporary folder.
inline GeneratedTree generate_tree(int target, uint64_t seed = 42) {
  GeneratedTree g;
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, which is why the pattern
  // is kept in a writable std::string.
  std::string pattern = (fs::temp_directory_path() / "wendrake-issues-bench-XXXXXX").string();
  g.root = mkdtemp(pattern.data());
  // The result is dereferenced without a check, so generation assumes the store can be created.
  g.store = *Store::create(g.root / "data");
  g.tree_id = base::id();
  auto catalog = g.store.catalog();
  (void)db::execute(*catalog, "INSERT INTO trees(id,name,created_at,state) VALUES(?1,'Bench',?2,'ready')", g.tree_id,
                    base::now({}));
  fs::create_directories(g.store.trees_dir() / g.tree_id / "media");
  auto conn = db::open_connection(g.store.trees_dir() / g.tree_id / "tree.sqlite");
  (void)conn->exec(db::kTreeCreationBatch);

  // Every choice below comes from this generator, so a seed fixes names, dates, places and family
  // shape; ids come from base::id and are not drawn from it.
  std::mt19937_64 rng(seed);
  const auto& given = given_names();
  // One surname per eight people asked for, though surnames always returns at least its 4,750
  // plain names.
  const auto family_names = surnames(static_cast<size_t>(target) / 8);
  const auto& place_list = places();
  auto pick_place = [&] { return place_list[rng() % place_list.size()]; };

  auto txn = db::Transaction::begin(*conn);
  auto person_stmt =
      conn->prepare("INSERT INTO people(id,name,notes,living_status,sex) VALUES(?1,?2,?3,'deceased',?4)");
  auto name_stmt = conn->prepare("INSERT INTO names(id,person_id,value) VALUES(?1,?2,?3)");
  auto fact_stmt = conn->prepare(
      "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) VALUES(?1,?2,?3,?4,?5,'',"
      "'gedcom',NULL)");
  auto rel_stmt =
      conn->prepare("INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES(?1,?2,?3,?4,'gedcom')");

  auto fact = [&](const std::string& person, const char* kind, const std::string& date, const std::string& place) {
    fact_stmt->reset();
    fact_stmt->bind_all(base::id(), person, kind, date, place);
    (void)fact_stmt->run();
  };
  auto link = [&](const std::string& from, const std::string& to, const char* kind) {
    rel_stmt->reset();
    rel_stmt->bind_all(base::id(), from, to, kind);
    (void)rel_stmt->run();
  };

  struct Adult {
    std::string id;
    std::string surname;
    int year;
    bool male;
  };
  std::vector<Adult> pool;

  // Inserts one person with a birth fact and returns the new id. About one in twenty gets notes,
  // and seven in ten get a death 20 to 89 years later, half of them at the birthplace. With
  // allow_oddities, one in twenty-five gets a second birth fact at a random place, and one death
  // in five hundred is set three years before birth.
  auto add_person = [&](const std::string& name, bool male, int year, const std::string& place,
                        bool allow_oddities) -> std::string {
    std::string id = base::id();
    person_stmt->reset();
    person_stmt->bind_all(id, name, (rng() % 20 == 0) ? std::string("Family notes.") : std::string(), male ? "M" : "F");
    (void)person_stmt->run();
    ++g.people;
    fact(id, "birth", date_text(rng, year), place);
    if (allow_oddities && rng() % 25 == 0) fact(id, "birth", date_text(rng, year), pick_place());
    if (rng() % 10 < 7) {
      int death = year + 20 + static_cast<int>(rng() % 70);
      if (allow_oddities && rng() % 500 == 0) death = year - 3;
      fact(id, "death", date_text(rng, death), rng() % 2 ? place : pick_place());
    }
    // One person in ten gets an alternate name: the first given name alone, cut at the first
    // space, with another surname, so "Maria Teresa Ashley" yields "Maria" plus a new surname.
    if (rng() % 10 == 0) {
      name_stmt->reset();
      name_stmt->bind_all(base::id(), id,
                          name.substr(0, name.find(' ')) + " " + family_names[rng() % family_names.size()]);
      (void)name_stmt->run();
    }
    return id;
  };

  auto make_name = [&](bool male, const std::string& surname) {
    // The list alternates roughly between men's and women's names; any pairing is plausible enough.
    const size_t half = given.size() / 2;
    // Each call to one draws again, so a middle name may repeat the first name.
    auto one = [&] { return male ? given[rng() % half] : given[half + rng() % half]; };
    std::string first = one();
    // Most people carry a middle name, as civil registers record them.
    if (rng() % 10 < 6) first += " " + one();
    return first + " " + surname;
  };

  // Each pass makes one couple and their children; the count is checked again before each child
  // and each copy, so the tree stops exactly at target.
  while (g.people < target) {
    Adult father;
    Adult mother;
    // Founders are born 1650 to 1899, and the mother is born between two years before and three
    // years after the father; her entry records the father's year.
    if (pool.size() < 200 || rng() % 5 == 0) {
      int year = 1650 + static_cast<int>(rng() % 250);
      std::string s1 = family_names[rng() % family_names.size()];
      std::string s2 = family_names[rng() % family_names.size()];
      father = {add_person(make_name(true, s1), true, year, pick_place(), true), s1, year, true};
      mother = {add_person(make_name(false, s2), false, year + static_cast<int>(rng() % 6) - 2, pick_place(), true), s2,
                year, false};
    } else {
      // Taking from the pool swaps the last entry into the taken slot, which removes it in
      // constant time; this branch needs at least 200 entries, so at least 199 remain and the
      // modulo below never divides by zero.
      size_t fi = rng() % pool.size();
      father = pool[fi];
      pool[fi] = pool.back();
      pool.pop_back();
      // Partners of about the same age: the closest of a few candidates.
      size_t mi = rng() % pool.size();
      // With the first pick, thirteen candidates in all; the one whose year is closest to the
      // father's wins, and ties keep the earlier one.
      for (int k = 0; k < 12; ++k) {
        size_t c = rng() % pool.size();
        if (std::abs(pool[c].year - father.year) < std::abs(pool[mi].year - father.year)) mi = c;
      }
      mother = pool[mi];
      pool[mi] = pool.back();
      pool.pop_back();
    }
    link(father.id, mother.id, "spouse");
    const int children = 1 + static_cast<int>(rng() % 5);
    const std::string home = pick_place();
    for (int c = 0; c < children && g.people < target; ++c) {
      bool male = rng() % 2 == 0;
      // Children are born 20 to 39 years after the later of the parents' years: with both parents
      // at 1800, a child falls between 1820 and 1839.
      int year = std::max(father.year, mother.year) + 20 + static_cast<int>(rng() % 20);
      std::string name = make_name(male, father.surname);
      std::string child = add_person(name, male, year, home, true);
      link(father.id, child, "biological_parent");
      link(mother.id, child, "biological_parent");
      // People born late enough have no children in the tree yet.
      if (year <= 1950) pool.push_back({child, father.surname, year, male});
      // A few per cent of people are recorded a second time, by another researcher's import.
      if (rng() % 100 < 3 && g.people < target) {
        // The copy repeats the name and home place, shifts the birth year by -1, 0 or +1, gets no
        // oddities, and is linked only to the mother; it never enters the pool, so it never has
        // children.
        std::string copy = add_person(name, male, year + static_cast<int>(rng() % 3) - 1, home, false);
        link(mother.id, copy, "biological_parent");
        ++g.duplicates;
      }
    }
  }
  (void)txn->commit();
  // A tree in use has its log folded into the main file; reading through a large log is slower.
  (void)conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return g;
}

}  // namespace issues_bench
