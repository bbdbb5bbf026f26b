#pragma once
// Generated trees for the large-tree timing (100,000 people by default; 500,000 and 1,000,000 for the
// largest trees a user brings in): families over several generations
// with birth and death facts, realistic dates and place texts. Two shapes:
// - broad: thousands of surnames drawn with Zipf weights and a few hundred given names;
// - one-name study: every person carries one surname, about 1,200 distinct full names in all, and
//   every birth year is known.
// Place texts come from the gazetteer's own localities (when it can be read), written the ways people
// write them: full label, town only, upper case, stray punctuation, misspelt, and a share left blank.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/ids.h"
#include "db/sqlite.h"
#include "db/store.h"
#include "db/trees.h"
#include "issues_tree_gen.h"
#include "places/gazetteer.h"

namespace large_tree {

enum class Shape { broad, one_name };

inline const char* shape_name(Shape shape) { return shape == Shape::broad ? "broad" : "one-name"; }

// Draws index i of n with weight 1/(i+1)^s.
class Zipf {
 public:
  Zipf(size_t n, double s) {
    cumulative_.reserve(n);
    double total = 0;
    for (size_t i = 0; i < n; ++i) cumulative_.push_back(total += 1.0 / std::pow(static_cast<double>(i + 1), s));
  }
  size_t operator()(std::mt19937_64& rng) const {
    double u = std::uniform_real_distribution<double>(0, cumulative_.back())(rng);
    return static_cast<size_t>(std::lower_bound(cumulative_.begin(), cumulative_.end(), u) - cumulative_.begin());
  }

 private:
  std::vector<double> cumulative_;
};

// A second hundred given names, so that the tree draws on a few hundred in all.
inline const std::vector<std::string>& more_given_names() {
  static const std::vector<std::string> names = {
      "Abraham",    "Adam",     "Alexander", "Allan",     "Ambrose",     "Amos",     "Anthony",   "Archibald",
      "Augustus",   "Bernard",  "Bertram",   "Cecil",     "Christopher", "Clement",  "Cornelius", "Dennis",
      "Donald",     "Douglas",  "Edgar",     "Edmund",    "Edwin",       "Eli",      "Elijah",    "Enoch",
      "Eric",       "Eustace",  "Felix",     "Gilbert",   "Gordon",      "Harvey",   "Horace",    "Ira",
      "Ivor",       "Jesse",    "Jonathan",  "Josiah",    "Kenneth",     "Lawrence", "Leslie",    "Luke",
      "Mark",       "Martin",   "Maurice",   "Nathaniel", "Neville",     "Noah",     "Oliver",    "Oscar",
      "Philip",     "Ralph",    "Abigail",   "Adelaide",  "Agatha",      "Amelia",   "Amy",       "Bertha",
      "Bridget",    "Caroline", "Cecilia",   "Constance", "Daisy",       "Deborah",  "Dinah",     "Doris",
      "Eleanor",    "Elsie",    "Esther",    "Eva",       "Evelyn",      "Frances",  "Georgina",  "Grace",
      "Gwendoline", "Helen",    "Henrietta", "Ida",       "Irene",       "Jemima",   "Jessie",    "Joan",
      "Kate",       "Kezia",    "Laura",     "Lavinia",   "Lydia",       "Marian",   "Matilda",   "Maud",
      "Millicent",  "Minnie",   "Nancy",     "Nellie",    "Olive",       "Phoebe",   "Priscilla", "Rachel",
      "Rebecca",    "Ruth",     "Selina",    "Sophia"};
  return names;
}

// Men's names first, then women's: a few hundred in all.
struct GivenNames {
  std::vector<std::string> men;
  std::vector<std::string> women;
};

inline GivenNames given_names() {
  GivenNames out;
  const auto& base = issues_bench::given_names();
  const auto& more = more_given_names();
  for (size_t i = 0; i < base.size(); ++i) (i < base.size() / 2 ? out.men : out.women).push_back(base[i]);
  for (size_t i = 0; i < more.size(); ++i) (i < more.size() / 2 ? out.men : out.women).push_back(more[i]);
  return out;
}

// The distinct place texts people record, the most used first. From the gazetteer's localities when
// it can be read (each as its full label and in variant spellings), else from made-up towns.
inline std::vector<std::string> place_texts(const Gazetteer* gazetteer, size_t towns, uint64_t seed) {
  std::vector<std::pair<std::string, std::string>> bases;  // town name, full label
  if (gazetteer) {
    if (auto conn = gazetteer->connection()) {
      auto stmt = conn->prepare(
          "SELECT id,level,name,country_code,admin1_code,longitude,latitude FROM places WHERE level='locality' "
          "ORDER BY id");
      std::vector<places::ResolvedPlace> all;
      while (stmt) {
        auto row = stmt->step();
        if (!row || !*row) break;
        if (auto place = places::row_to_place(*stmt)) all.push_back(std::move(*place));
      }
      std::mt19937_64 pick(seed);
      std::shuffle(all.begin(), all.end(), pick);
      for (auto& place : all) {
        if (bases.size() >= towns) break;
        auto label = places::hierarchy(*conn, place);
        if (label) bases.emplace_back(place.name, *label);
      }
    }
  }
  if (bases.empty()) {
    for (const auto& text : issues_bench::places()) {
      if (bases.size() >= towns) break;
      bases.emplace_back(text.substr(0, text.find(',')), text);
    }
  }
  std::mt19937_64 rng(seed + 1);
  std::vector<std::string> out;
  for (const auto& [name, label] : bases) {
    out.push_back(label);
    switch (rng() % 6) {
      case 0: out.push_back(name); break;
      case 1: {
        std::string upper = label;
        for (char& c : upper) {
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        out.push_back(upper);
        break;
      }
      case 2: {
        std::string spaced = label;
        for (size_t at = spaced.find(", "); at != std::string::npos; at = spaced.find(", ", at + 4)) {
          spaced.replace(at, 2, " ,  ");
        }
        out.push_back(spaced + ".");
        break;
      }
      case 3: {
        // A letter dropped, where the first three bytes are plain letters (a dropped byte must not
        // cut a character in two).
        auto plain = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        if (name.size() > 4 && plain(name[0]) && plain(name[1]) && plain(name[2])) {
          out.push_back(name.substr(0, 2) + name.substr(3) + label.substr(name.size()));
        }
        break;
      }
      default: break;
    }
  }
  return out;
}

struct TreeFacts {
  std::string tree_id;
  int people = 0;
  size_t distinct_names = 0;
  size_t distinct_places = 0;
};

// Writes a new ready tree of `target` people into the store.
inline Result<TreeFacts> build_tree(const Store& store, const std::string& tree_name, Shape shape, int target,
                                    const std::vector<std::string>& place_list, uint64_t seed) {
  auto tree = db::create_tree_with_state(store, tree_name, "ready");
  if (!tree) return fail(tree.error());
  auto conn = store.tree(tree->id);
  if (!conn) return fail(conn.error());
  TreeFacts out;
  out.tree_id = tree->id;

  std::mt19937_64 rng(seed);
  const GivenNames given = given_names();
  const Zipf given_pick(given.men.size(), 0.8);
  const auto family_names = issues_bench::surnames(6000);
  const Zipf surname_pick(family_names.size(), 0.7);
  const Zipf place_pick(std::max<size_t>(place_list.size(), 1), 0.9);

  // The one-name study draws each person's full name from a fixed set of about 1,200.
  std::vector<std::string> study_men;
  std::vector<std::string> study_women;
  if (shape == Shape::one_name) {
    // Each given name alone, then with five different middle names: 600 distinct full names a sex.
    for (size_t i = 0; study_men.size() < 600; ++i) {
      const size_t round = i / given.men.size();
      auto full = [&](const std::vector<std::string>& list) {
        const std::string& first = list[i % list.size()];
        if (round == 0) return first + " Ashworth";
        return first + " " + list[(i + round * 13) % list.size()] + " Ashworth";
      };
      study_men.push_back(full(given.men));
      study_women.push_back(full(given.women));
    }
  }
  const Zipf study_pick(600, 0.9);

  auto pick_place = [&]() -> std::string {
    // About one fact in twelve has a blank place (some with only spaces).
    if (rng() % 12 == 0) return rng() % 3 == 0 ? "  " : "";
    if (place_list.empty()) return "";
    return place_list[place_pick(rng)];
  };
  auto make_name = [&](bool male, const std::string& surname) {
    if (shape == Shape::one_name) return male ? study_men[study_pick(rng)] : study_women[study_pick(rng)];
    const auto& list = male ? given.men : given.women;
    std::string first = list[given_pick(rng) % list.size()];
    if (rng() % 10 < 5) first += " " + list[rng() % list.size()];
    return first + " " + surname;
  };
  auto pick_surname = [&] {
    return shape == Shape::one_name ? std::string("Ashworth") : family_names[surname_pick(rng)];
  };

  auto txn = db::Transaction::begin(*conn);
  if (!txn) return fail(txn.error());
  auto person_stmt =
      conn->prepare("INSERT INTO people(id,name,notes,living_status,sex) VALUES(?1,?2,?3,'deceased',?4)");
  auto fact_stmt = conn->prepare(
      "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) VALUES(?1,?2,?3,?4,?5,'',"
      "'gedcom',NULL)");
  auto rel_stmt =
      conn->prepare("INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES(?1,?2,?3,?4,'gedcom')");
  if (!person_stmt || !fact_stmt || !rel_stmt) return fail("Could not prepare the generator's statements");

  // Ids in ascending order, as an import gives them, so that a tree of a million people is written
  // in minutes, not tens of minutes (a person has at most two facts and three links of their own).
  base::AscendingIds person_ids(static_cast<size_t>(target));
  base::AscendingIds fact_ids(2 * static_cast<size_t>(target));
  base::AscendingIds link_ids(3 * static_cast<size_t>(target));
  auto fact = [&](const std::string& person, const char* kind, const std::string& date, const std::string& place) {
    fact_stmt->reset();
    fact_stmt->bind_all(fact_ids.next(), person, kind, date, place);
    (void)fact_stmt->run();
  };
  auto link = [&](const std::string& from, const std::string& to, const char* kind) {
    rel_stmt->reset();
    rel_stmt->bind_all(link_ids.next(), from, to, kind);
    (void)rel_stmt->run();
  };
  std::vector<std::string> names_used;
  auto add_person = [&](const std::string& name, bool male, int year, const std::string& place) {
    std::string id = person_ids.next();
    person_stmt->reset();
    person_stmt->bind_all(id, name, (rng() % 20 == 0) ? std::string("Family notes.") : std::string(), male ? "M" : "F");
    (void)person_stmt->run();
    names_used.push_back(name);
    ++out.people;
    // The broad tree leaves some births undated; the one-name study knows every birth year.
    const bool dated = shape == Shape::one_name || rng() % 10 != 0;
    fact(id, "birth", dated ? issues_bench::date_text(rng, year) : std::string(), place);
    if (rng() % 10 < 7) {
      fact(id, "death", issues_bench::date_text(rng, year + 20 + static_cast<int>(rng() % 70)),
           rng() % 2 ? place : pick_place());
    }
    return id;
  };

  struct Adult {
    std::string id;
    std::string surname;
    int year;
  };
  std::vector<Adult> pool;
  while (out.people < target) {
    Adult father;
    Adult mother;
    if (pool.size() < 200 || rng() % 5 == 0) {
      int year = 1600 + static_cast<int>(rng() % 300);
      std::string s1 = pick_surname();
      father = {add_person(make_name(true, s1), true, year, pick_place()), s1, year};
      std::string s2 = pick_surname();
      mother = {add_person(make_name(false, s2), false, year + static_cast<int>(rng() % 6) - 2, pick_place()), s2,
                year};
    } else {
      size_t fi = rng() % pool.size();
      father = pool[fi];
      pool[fi] = pool.back();
      pool.pop_back();
      size_t mi = rng() % pool.size();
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
    for (int c = 0; c < children && out.people < target; ++c) {
      bool male = rng() % 2 == 0;
      int year = std::max(father.year, mother.year) + 20 + static_cast<int>(rng() % 20);
      std::string child = add_person(make_name(male, father.surname), male, year, rng() % 3 ? home : pick_place());
      link(father.id, child, "biological_parent");
      link(mother.id, child, "biological_parent");
      if (year <= 1950) pool.push_back({child, father.surname, year});
    }
  }
  if (auto st = txn->commit(); !st) return fail(st.error());
  (void)conn->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  std::sort(names_used.begin(), names_used.end());
  out.distinct_names = static_cast<size_t>(std::unique(names_used.begin(), names_used.end()) - names_used.begin());
  std::vector<std::string> distinct_places = place_list;
  std::sort(distinct_places.begin(), distinct_places.end());
  out.distinct_places =
      static_cast<size_t>(std::unique(distinct_places.begin(), distinct_places.end()) - distinct_places.begin());
  return out;
}

}  // namespace large_tree
