/*
 * Produces the text of a synthetic GEDCOM file holding a set number of people, seeded so the same
 * options give the same file. A family-building loop first lays out people and families as
 * indices: founders, partners and children, with children queued to found families of their own. A
 * writer then emits the header, every individual, every family, then sources, repositories and
 * shared notes, and finally the trailer. A single std::mt19937_64 stream drives every random
 * choice in both passes. As a result, changing the order of any call to pick or chance changes the
 * whole file for a given seed.
 */
#pragma once
// A generator of large, realistic GEDCOM files for the import benchmark: families over several
// generations with names, dates, places, occupations, notes (some shared), sources with
// repositories, and the tags a real export carries that the import does not use.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace gedcom_bench {

// people is the exact number of INDI records written; seed starts the random stream.
struct GeneratorOptions {
  size_t people = 10'000;
  uint64_t seed = 1;
};

// The text of one GEDCOM 5.5.1 file (UTF-8, LF endings) with exactly `options.people` people.
inline std::string generate_gedcom(const GeneratorOptions& options) {
  static const char* const kMaleNames[] = {
      "John",   "William",   "James",    "George", "Charles", "Thomas", "Henry",   "Joseph",  "Edward",  "Robert",
      "Samuel", "Frederick", "Arthur",   "Albert", "Walter",  "Alfred", "Richard", "Harry",   "Francis", "Ernest",
      "Johann", "Pierre",    "Giovanni", "Jan",    "Lars",    "Olav",   "Patrick", "Michael", "David",   "Peter"};
  static const char* const kFemaleNames[] = {
      "Mary",      "Elizabeth", "Sarah",  "Ann",     "Margaret", "Jane",  "Emma",      "Alice",    "Eliza", "Ellen",
      "Catherine", "Martha",    "Hannah", "Harriet", "Louisa",   "Emily", "Charlotte", "Florence", "Edith", "Clara",
      "Maria",     "Marie",     "Giulia", "Anna",    "Ingrid",   "Karin", "Bridget",   "Rose",     "Agnes", "Lucy"};
  static const char* const kSurnames[] = {
      "Smith",    "Jones",   "Taylor", "Brown",   "Williams", "Wilson",    "Johnson", "Davies",  "Robinson", "Wright",
      "Thompson", "Evans",   "Walker", "White",   "Roberts",  "Green",     "Hall",    "Wood",    "Jackson",  "Clarke",
      "Müller",   "Schmidt", "Dubois", "Rossi",   "de Vries", "Johansson", "Nilsen",  "O'Brien", "Murphy",   "Kowalski",
      "Fischer",  "Weber",   "Moreau", "Bianchi", "Jansen",   "Andersson", "Hansen",  "Kelly",   "Byrne",    "Novak"};
  static const char* const kPlaces[] = {"Leeds, Yorkshire, England",
                                        "Manchester, Lancashire, England",
                                        "Bristol, Gloucestershire, England",
                                        "Cork, County Cork, Ireland",
                                        "Dublin, County Dublin, Ireland",
                                        "Hamburg, Hamburg, Germany",
                                        "München, Bayern, Germany",
                                        "Lyon, Rhône, France",
                                        "Torino, Piemonte, Italy",
                                        "Utrecht, Utrecht, Netherlands",
                                        "Göteborg, Västra Götaland, Sweden",
                                        "Bergen, Hordaland, Norway",
                                        "Boston, Suffolk, Massachusetts, USA",
                                        "New York, New York, USA",
                                        "Toronto, Ontario, Canada",
                                        "Melbourne, Victoria, Australia",
                                        "Kraków, Małopolskie, Poland",
                                        "Cardiff, Glamorgan, Wales",
                                        "Edinburgh, Midlothian, Scotland",
                                        "Chicago, Cook, Illinois, USA"};
  static const char* const kOccupations[] = {"Farmer",     "Labourer", "Weaver",  "Blacksmith", "Carpenter",
                                             "Servant",    "Miner",    "Teacher", "Clerk",      "Shoemaker",
                                             "Dressmaker", "Mariner",  "Baker",   "Tailor",     "Merchant"};
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

  std::mt19937_64 rng(options.seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  // pick(n) gives 0 to n-1 by modulo. chance(p) is true when a value from 0 to 99 falls below p;
  // for example, chance(65) is true for 65 of the 100 values.
  auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };

  // given indexes the 30-entry name list for the person's sex. famc is the family the person is a
  // child in, or -1 for none. fams lists the families the person is a spouse in.
  struct Person {
    bool male;
    unsigned given;
    unsigned surname;
    int born;
    int famc = -1;
    std::vector<int> fams;
  };
  struct Family {
    int husband;
    int wife;
    int married;
    std::vector<int> children;
  };
  std::vector<Person> people;
  std::vector<Family> families;
  people.reserve(options.people);
  // A queue read from next_waiting in insertion order, so earlier generations found families
  // before their descendants.
  std::vector<int> waiting;  // children who may start a family of their own
  size_t next_waiting = 0;

  auto add_person = [&](bool male, unsigned surname, int born) {
    people.push_back(Person{male, static_cast<unsigned>(pick(30)), surname, born});
    return static_cast<int>(people.size() - 1);
  };

  // Each round founds one family. The first spouse is the next waiting child, or a new founder
  // born 1700 to 1739 when the queue is empty. The partner is of the opposite sex, born within
  // five years either way. The marriage year is the later birth plus 19 to 30, and the family has
  // 0 to 5 children with the husband's surname.
  while (people.size() < options.people) {
    int first;
    if (next_waiting < waiting.size()) {
      first = waiting[next_waiting++];
    } else {
      first =
          add_person(chance(50), static_cast<unsigned>(pick(std::size(kSurnames))), 1700 + static_cast<int>(pick(40)));
    }
    // Stops when the first spouse filled the count, so no family is left without a partner.
    if (people.size() >= options.people) break;
    const Person& f = people[first];
    int partner =
        add_person(!f.male, static_cast<unsigned>(pick(std::size(kSurnames))), f.born - 5 + static_cast<int>(pick(11)));
    int husband = people[first].male ? first : partner;
    int wife = people[first].male ? partner : first;
    int married = std::max(people[husband].born, people[wife].born) + 19 + static_cast<int>(pick(12));
    families.push_back(Family{husband, wife, married, {}});
    int family = static_cast<int>(families.size() - 1);
    people[husband].fams.push_back(family);
    people[wife].fams.push_back(family);
    size_t children = pick(6);
    for (size_t c = 0; c < children && people.size() < options.people; ++c) {
      // Child c is born 1 + 2c + 0..2 years after the marriage; for example, with a marriage in
      // 1745, child 2 is born between 1750 and 1752.
      int child = add_person(chance(50), people[husband].surname, married + 1 + static_cast<int>(2 * c + pick(3)));
      people[child].famc = family;
      families[family].children.push_back(child);
      if (chance(65)) waiting.push_back(child);
    }
  }

  // For example, 100,000 people give 5,000 sources and 1,000 shared notes. The max with 1 keeps at
  // least one of each for small counts, so the references written below always have a target.
  size_t source_count = std::max<size_t>(1, options.people / 20);
  size_t repository_count = 25;
  size_t shared_note_count = std::max<size_t>(1, options.people / 100);

  std::string out;
  // A size estimate of about 230 bytes per person, made to avoid repeated growth of the string.
  out.reserve(options.people * 230);
  auto date = [&](int year) {
    // Days stop at 28, so every day is valid in every month.
    return std::to_string(1 + pick(28)) + " " + kMonths[pick(12)] + " " + std::to_string(year);
  };
  auto line = [&](std::string_view text) {
    out += text;
    out += '\n';
  };

  line("0 HEAD");
  line("1 SOUR BENCH");
  line("2 VERS 1.0");
  line("1 GEDC");
  line("2 VERS 5.5.1");
  line("2 FORM LINEAGE-LINKED");
  line("1 CHAR UTF-8");
  line("1 SUBM @U1@");
  line("0 @U1@ SUBM");
  line("1 NAME Benchmark");

  for (size_t i = 0; i < people.size(); ++i) {
    const Person& p = people[i];
    std::string given = p.male ? kMaleNames[p.given] : kFemaleNames[p.given];
    std::string surname = kSurnames[p.surname];
    // Xrefs are 1-based: person index i is written as @I(i+1)@, and families as @F(i+1)@, matching
    // the FAMC and FAMS lines.
    line("0 @I" + std::to_string(i + 1) + "@ INDI");
    line("1 NAME " + given + " /" + surname + "/");
    line(std::string("1 SEX ") + (p.male ? "M" : "F"));
    line("1 BIRT");
    // 15% of births get only "ABT" and the year; the rest get a full day, month and year.
    line("2 DATE " + (chance(15) ? "ABT " + std::to_string(p.born) : date(p.born)));
    line(std::string("2 PLAC ") + kPlaces[pick(std::size(kPlaces))]);
    if (chance(40)) line("2 SOUR @S" + std::to_string(1 + pick(source_count)) + "@");
    // Only people born before 1930 can get a death, at 70%, dated 1 to 90 years after birth.
    if (p.born < 1930 && chance(70)) {
      line("1 DEAT");
      line("2 DATE " + date(p.born + 1 + static_cast<int>(pick(90))));
      line(std::string("2 PLAC ") + kPlaces[pick(std::size(kPlaces))]);
      if (chance(10)) line("2 CAUS Consumption");
    }
    if (chance(35)) line(std::string("1 OCCU ") + kOccupations[pick(std::size(kOccupations))]);
    if (chance(15)) {
      line("1 RESI");
      line("2 DATE " + std::to_string(p.born + 20 + static_cast<int>(pick(30))));
      line(std::string("2 PLAC ") + kPlaces[pick(std::size(kPlaces))]);
    }
    if (chance(8)) {
      line("1 NOTE Mentioned in the parish magazine as a member of the choir");
      line("2 CONT and of the bell-ringers' society.");
    }
    if (chance(3)) line("1 NOTE @N" + std::to_string(1 + pick(shared_note_count)) + "@");
    // 5% of people get a second NAME line with a randomly picked surname.
    if (chance(5)) line("1 NAME " + given + " /" + kSurnames[pick(std::size(kSurnames))] + "/");
    if (p.famc >= 0) line("1 FAMC @F" + std::to_string(p.famc + 1) + "@");
    for (int f : p.fams) line("1 FAMS @F" + std::to_string(f + 1) + "@");
    // An underscore-prefixed custom tag holding a raw random number.
    if (chance(20)) line("1 _UID " + std::to_string(rng()));
  }

  for (size_t i = 0; i < families.size(); ++i) {
    const Family& f = families[i];
    line("0 @F" + std::to_string(i + 1) + "@ FAM");
    line("1 HUSB @I" + std::to_string(f.husband + 1) + "@");
    line("1 WIFE @I" + std::to_string(f.wife + 1) + "@");
    if (chance(85)) {
      line("1 MARR");
      line("2 DATE " + date(f.married));
      line(std::string("2 PLAC ") + kPlaces[pick(std::size(kPlaces))]);
    }
    for (int child : f.children) line("1 CHIL @I" + std::to_string(child + 1) + "@");
  }

  for (size_t i = 0; i < source_count; ++i) {
    line("0 @S" + std::to_string(i + 1) + "@ SOUR");
    // Source i uses place i % 20 and volume 1 + i / 20; for example, source index 45 is the
    // register of place 5, volume 3.
    line("1 TITL Parish register of " + std::string(kPlaces[i % std::size(kPlaces)]) + ", volume " +
         std::to_string(1 + i / std::size(kPlaces)));
    // Each source points at one of the 25 repositories in turn.
    line("1 REPO @R" + std::to_string(1 + i % repository_count) + "@");
  }
  for (size_t i = 0; i < repository_count; ++i) {
    line("0 @R" + std::to_string(i + 1) + "@ REPO");
    line("1 NAME Record office " + std::to_string(i + 1));
  }
  for (size_t i = 0; i < shared_note_count; ++i) {
    line("0 @N" + std::to_string(i + 1) + "@ NOTE Shared research note " + std::to_string(i + 1));
    line("1 CONT Census entries disagree on the age by two years.");
  }
  line("0 TRLR");
  return out;
}

}  // namespace gedcom_bench
