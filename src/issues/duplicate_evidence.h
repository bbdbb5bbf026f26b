#pragma once
// The graded evidence of a duplicate pair, as an issue record or written straight to JSON text.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_numbers.h"
#include "issues/issue.h"
#include "issues/tree_rows.h"

namespace issues {

// The issue of each duplicate pair, as a record or written straight to JSON text. What a person
// brings to the evidence (relatives, their labels, places, years) is worked out once per person and
// kept: in a common name one person is in dozens of pairs.
class DuplicateEvidence {
 public:
  // What the evidence is worked out for: `whole` issues, or only the `headings` of pairs (their
  // classification and review flags), which leaves out the relatives' labels, the names' keys and
  // the survivor's score; such evidence writes no issue.
  enum class Use { whole, headings };
  explicit DuplicateEvidence(const TreeIndex& index, Use use = Use::whole);
  ~DuplicateEvidence();
  DuplicateEvidence(const DuplicateEvidence&) = delete;
  DuplicateEvidence& operator=(const DuplicateEvidence&) = delete;

  // Works out, on several threads at once, what each person of these pairs brings to them. After
  // it, `heading` and `write` of these pairs may be called from several threads at once.
  void prepare(std::span<const uint64_t> pairs);
  // The same for the pairs of these people (by their places, ascending), when the caller knows them.
  void prepare_people(std::span<const uint32_t> people);

  // The pair's issue, neither dismissed nor reviewed.
  Issue issue(uint64_t pair, int64_t revision);
  // What the list's order needs of the pair's issue: its title's classification (see `title`), its
  // review flags by `marks`, and with `measure` the size of its text (else 0).
  struct Heading {
    uint8_t classification = 0;
    bool dismissed = false;
    bool reviewed = false;
    size_t size = 0;
  };
  // How many classifications a pair's title may start with.
  static constexpr uint8_t kClassifications = 4;
  // The title of a pair's issue of this classification whose first person has this name.
  static std::string title(uint8_t classification, std::string_view name);
  void heading(uint64_t pair, int64_t revision, const ReviewMarks& marks, Heading& into, bool measure = true);
  // Appends the text `write_json` gives for the pair's issue with these review flags.
  void write(std::string& out, uint64_t pair, int64_t revision, bool dismissed, bool reviewed);

  struct Side;
  struct Facet;
  struct Draft;
  struct Verdict;

 private:
  static constexpr int kLists = 7;
  static constexpr uint32_t kNoKey = UINT32_MAX;
  // Numbers the place texts of the person's birth and death facts not numbered yet.
  void number_places(uint32_t position);
  const Facet& facet(uint32_t position);
  Draft draft(uint32_t position) const;
  // Sets the facet of the draft's person but for its lists, which take `start` on among the numbers;
  // answers how many numbers they take.
  uint32_t place(const Draft& draft, uint32_t start);
  // Copies the draft's lists to their place among the numbers, which have room for them.
  void copy(const Draft& draft);
  void keep(Draft&& draft);
  std::span<const uint32_t> list(const Facet& facet, int which) const;
  const Side& side(uint32_t position);
  std::unique_ptr<Side> make_side(uint32_t position, const Facet& facet) const;
  // Without `places`, the places' line is left out: the classification never reads it, and a
  // heading's evidence has no places.
  Verdict judge(uint32_t i, uint32_t j, bool places = true);
  void decide_merge(Verdict& v, uint32_t i, uint32_t j, const Side& a, const Side& b) const;
  void fingerprint(std::string& out, uint32_t i, uint32_t j) const;
  // Writes the issue; with `counted`, the relatives' lines are only counted there, not written.
  void emit(std::string& out, const Side& a, const Side& b, const Verdict& v, uint32_t i, uint32_t j, int64_t revision,
            bool dismissed, bool reviewed, size_t* counted);

  const TreeIndex& index_;
  Use use_;
  std::vector<Facet> facets_;  // by the person's place
  std::vector<uint32_t> numbers_;
  base::TextNumbers texts_;                   // the sexes and places, lower-cased and normalised
  base::TextNumbers raw_places_;              // the places' texts as the facts have them
  std::vector<uint32_t> place_keys_;          // by raw place: the number of its key in `texts_`, or kNoKey
  std::vector<std::unique_ptr<Side>> sides_;  // by the person's place, for whole issues
};

}  // namespace issues
