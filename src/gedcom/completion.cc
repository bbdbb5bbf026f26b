#include "gedcom/completion.h"

#include <cstdint>
#include <future>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "base/text.h"
#include "db/text_limits.h"
#include "gedcom/media.h"
#include "gedcom/person_index.h"

namespace gedcom {
namespace {

// Resolves shared-note pointers, counting the ones that name no note.
class NoteResolver {
 public:
  explicit NoteResolver(const std::unordered_map<std::string, std::string>& notes) : notes_(notes) {}

  std::string resolve(std::string text) {
    if (text.empty() || text.front() != '@' || text.back() != '@') return text;
    if (auto found = notes_.find(text); found != notes_.end()) return found->second;
    ++unresolved_;
    return "Unresolved GEDCOM note reference: " + text;
  }

  void fold_notes_into_detail(ImportedFact& fact) {
    for (const auto& note : fact.notes) {
      if (!fact.detail.empty()) fact.detail += '\n';
      fact.detail += resolve(note);
    }
  }

  size_t unresolved() const { return unresolved_; }

 private:
  const std::unordered_map<std::string, std::string>& notes_;
  size_t unresolved_ = 0;
};

// How many stored values the bounds on texts shortened, short ones and long ones.
struct Clipped {
  size_t short_texts = 0;
  size_t long_texts = 0;
};

// Calls `each(slice, begin, end)` for the `slices` consecutive slices of the positions [0, count),
// each on a thread of its own where one is to be had; `each` touches only its own slice's items.
template <class F>
void in_slices(size_t count, size_t slices, F&& each) {
  auto run = [&](size_t k) { each(k, count * k / slices, count * (k + 1) / slices); };
  std::vector<std::future<void>> others;
  size_t here = slices;  // slices from here on that found no thread are run on this one
  for (size_t k = 1; k < slices; ++k) {
    try {
      others.push_back(std::async(std::launch::async, run, k));
    } catch (const std::system_error&) {
      here = k;
      break;
    }
  }
  run(0);
  for (size_t k = here; k < slices; ++k) run(k);
  for (auto& other : others) other.get();
}

// Bounds every text of a person the import stores, as it will be stored: a person's notes are
// joined with line feeds into one value, so they share one bound, and the later notes give way first.
// Names are cleaned as every way in cleans them (db::clean_name).
void clip_person(ImportedPerson& person, Clipped& clipped) {
  auto short_text = [&](std::string& text) { clipped.short_texts += base::clip_text(text, base::kMaxShortTextChars); };
  auto long_text = [&](std::string& text) { clipped.long_texts += base::clip_text(text, base::kMaxLongTextChars); };
  person.name = db::clean_name(person.name);
  for (auto& variant : person.alternate_names) variant = db::clean_name(variant);
  short_text(person.name);
  short_text(person.sex);
  for (auto& variant : person.alternate_names) short_text(variant);
  for (auto& media : person.media) short_text(media.title);
  for (auto& fact : person.facts) {
    short_text(fact.date);
    short_text(fact.place);
    long_text(fact.detail);
  }
  size_t room = base::kMaxLongTextChars;
  for (size_t i = 0; i < person.notes.size(); ++i) {
    size_t separator = i > 0 ? 1 : 0;
    size_t length = base::char_count(person.notes[i]);
    if (length + separator <= room) {
      room -= length + separator;
      continue;
    }
    if (room > separator) {
      base::clip_text(person.notes[i], room - separator);
      ++i;
    }
    person.notes.resize(i);
    ++clipped.long_texts;
    break;
  }
}

// Bounds every text the import stores, people's in `slices` slices.
Clipped clip_texts(Parsed& parsed, size_t slices) {
  std::vector<Clipped> parts(slices);
  in_slices(parsed.people.size(), slices, [&](size_t k, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) clip_person(parsed.people[i], parts[k]);
  });
  Clipped clipped;
  for (const Clipped& part : parts) {
    clipped.short_texts += part.short_texts;
    clipped.long_texts += part.long_texts;
  }
  for (auto& [xref, title] : parsed.sources) clipped.long_texts += base::clip_text(title, base::kMaxLongTextChars);
  for (auto& [xref, name] : parsed.repositories) clipped.long_texts += base::clip_text(name, base::kMaxLongTextChars);
  return clipped;
}

}  // namespace

Result<Parsed> complete_parsed(Parsed parsed, const std::map<std::string, size_t>& unsupported, const std::string& path,
                               size_t slices) {
  if (parsed.people.empty()) return fail("GEDCOM contains no people");
  auto built = PersonIndex::build(parsed.people);
  if (!built) return fail("GEDCOM has a missing or duplicate person identifier");
  const PersonIndex& index = *built;

  // Each person's own notes, events and media are completed apart from everyone else's.
  std::vector<NoteResolver> slice_notes(slices, NoteResolver(parsed.notes));
  in_slices(parsed.people.size(), slices, [&](size_t k, size_t begin, size_t end) {
    NoteResolver& notes = slice_notes[k];
    for (size_t i = begin; i < end; ++i) {
      ImportedPerson& person = parsed.people[i];
      for (auto& note : person.notes) note = notes.resolve(std::move(note));
      for (auto& fact : person.facts) notes.fold_notes_into_detail(fact);
      for (auto& media : person.media) {
        if (!media.file.empty() || !media.xref) continue;
        auto record = parsed.media.find(*media.xref);
        if (record == parsed.media.end()) continue;
        media.file = record->second.file;
        if (media.title.empty()) media.title = record->second.title;
      }
    }
  });
  NoteResolver notes(parsed.notes);

  for (auto& family : parsed.families) {
    for (auto& fact : family.facts) notes.fold_notes_into_detail(fact);
  }

  size_t dangling_references = 0;
  for (const auto& family : parsed.families) {
    std::vector<size_t> partners;
    for (const auto* partner : {&family.husband, &family.wife}) {
      if (!*partner) continue;
      auto found = index.find(**partner);
      if (!found) {
        ++dangling_references;
      } else if (partners.empty() || partners.front() != *found) {
        partners.push_back(*found);
      }
    }
    for (const auto& child : family.children) {
      if (!index.contains(child)) ++dangling_references;
    }
    for (size_t at : partners) {
      auto& person = parsed.people[at];
      for (const auto& note : family.notes) person.notes.push_back("Family note: " + notes.resolve(note));
      person.facts.insert(person.facts.end(), family.facts.begin(), family.facts.end());
    }
  }

  Clipped clipped = clip_texts(parsed, slices);

  auto& warnings = parsed.warnings;
  size_t unresolved = notes.unresolved();
  for (const NoteResolver& slice : slice_notes) unresolved += slice.unresolved();
  if (unresolved > 0) {
    warnings.push_back(std::to_string(unresolved) +
                       " shared note reference(s) could not be resolved; their identifiers were retained in "
                       "person notes.");
  }
  std::unordered_set<std::string_view> linked_repositories;
  for (const auto& [source, repository] : parsed.source_repositories) {
    linked_repositories.insert(repository);
    if (!parsed.repositories.contains(repository)) {
      warnings.push_back("Source " + source + " refers to repository " + repository +
                         ", which is missing from this GEDCOM.");
    }
  }
  size_t unlinked = 0;
  for (const auto& entry : parsed.repositories) {
    if (!linked_repositories.contains(entry.first)) ++unlinked;
  }
  if (unlinked > 0) {
    warnings.push_back(std::to_string(unlinked) +
                       " repository record(s) have no linked source and remain in the original GEDCOM only.");
  }
  if (dangling_references > 0) {
    warnings.push_back(std::to_string(dangling_references) +
                       " relationship reference(s) point to people not present in this GEDCOM");
  }
  for (const auto& [key, count] : unsupported) {
    warnings.push_back(std::to_string(count) + " unsupported " + key + " tag(s) retained in the original file");
  }
  for (const auto& person : parsed.people) {
    if (person.name.empty()) {
      warnings.push_back("Some people have no name and will appear as Unknown person.");
      break;
    }
  }

  // Only whether each file is there is wanted here: nothing is inflated or read, and the archive is
  // indexed once for all references. The import copies what is counted available here, so the
  // preview tells beforehand what the import will leave out or refuse; only an entry made to look
  // sound that still inflates past its declared size, which nothing but inflating it shows, is left
  // out by the import alone.
  size_t available = 0;
  size_t too_large = 0;
  size_t damaged = 0;
  size_t missing = 0;
  std::set<uint64_t> entries;
  uint64_t declared = 0;
  LocalMedia media_files(path);
  for (const auto& person : parsed.people) {
    for (const auto& media : person.media) {
      MediaCheck checked;
      if (!media.file.empty()) {
        auto usable = media_files.check(media.file);
        if (usable) checked = *usable;
      }
      switch (checked.use) {
        case MediaCheck::Use::kAvailable:
          ++available;
          if (checked.entry && entries.insert(*checked.entry).second) declared += checked.declared_size;
          break;
        case MediaCheck::Use::kTooLarge: ++too_large; break;
        case MediaCheck::Use::kDamaged: ++damaged; break;
        case MediaCheck::Use::kUnavailable: ++missing; break;
      }
    }
  }
  if (declared > kMediaImportLimit) return fail(media_files.over_import_limit());
  if (available > 0) {
    warnings.push_back(std::to_string(available) + " locally available media file(s) will be copied into this tree.");
  }
  if (too_large > 0) {
    warnings.push_back(std::to_string(too_large) + " media file(s) in the ZIP exceed the " +
                       std::to_string(kMediaEntryLimit / 1'000'000) +
                       " MB media limit and will remain in the original GEDCOM.");
  }
  if (damaged > 0) {
    warnings.push_back(std::to_string(damaged) +
                       " media file(s) in the ZIP are damaged and will remain in the original GEDCOM.");
  }
  if (missing > 0) {
    warnings.push_back(std::to_string(missing) +
                       " media reference(s) could not be resolved locally and will remain in the original GEDCOM.");
  }
  if (clipped.short_texts > 0) {
    warnings.push_back(std::to_string(clipped.short_texts) +
                       " name(s), date(s), place(s) or other short text(s) longer than " +
                       std::to_string(base::kMaxShortTextChars) +
                       " characters were shortened; the original GEDCOM keeps them in full.");
  }
  if (clipped.long_texts > 0) {
    warnings.push_back(std::to_string(clipped.long_texts) + " note(s), detail(s) or source title(s) longer than " +
                       std::to_string(base::kMaxLongTextChars) +
                       " characters were shortened; the original GEDCOM keeps them in full.");
  }
  return parsed;
}

}  // namespace gedcom
