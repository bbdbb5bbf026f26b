#include "gedcom/import.h"

#include <filesystem>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ids.h"
#include "base/local_files.h"
#include "base/text.h"
#include "db/attachments.h"
#include "db/changes.h"
#include "db/records.h"
#include "db/trees.h"
#include "gedcom/archive.h"
#include "gedcom/media.h"
#include "gedcom/parser.h"
#include "gedcom/person_index.h"

namespace fs = std::filesystem;

namespace gedcom {
namespace {

// Sends the first message of a counted phase, then one every hundred items and one for the last.
class PhaseProgress {
 public:
  PhaseProgress(const ProgressCallback& progress, const char* phase, uint64_t total)
      : progress_(progress), phase_(phase), total_(total) {
    progress_(ImportProgress{phase_, 0, total_});
  }

  void item_done() {
    ++done_;
    if (done_ % 100 == 0 || done_ == total_) progress_(ImportProgress{phase_, done_, total_});
  }

 private:
  const ProgressCallback& progress_;
  const char* phase_;
  uint64_t total_;
  uint64_t done_ = 0;
};

// The name an attachment gets when its reference has no title: the file's last path component.
std::string media_name(const ImportedMedia& media) {
  if (!base::is_blank(media.title)) return media.title;
  std::string_view file = media.file;
  while (true) {
    if (file.ends_with('/')) {
      file.remove_suffix(1);
    } else if (file.ends_with("/.")) {
      file.remove_suffix(2);
    } else {
      break;
    }
  }
  size_t slash = file.rfind('/');
  std::string_view last = slash == std::string_view::npos ? file : file.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return "Imported media";
  std::string name(last);
  base::clip_text(name, base::kMaxShortTextChars);
  return name;
}

// Runs one prepared insert with the given values and makes it ready for the next row.
template <class... Args>
Status insert(db::Statement& statement, const Args&... args) {
  statement.bind_all(args...);
  auto done = statement.run();
  statement.reset();
  return done;
}

// Everything after the tree exists; any failure here makes the caller delete the tree.
Status fill_tree(const Store& store, const db::Tree& tree, const std::string& path, const Parsed& parsed,
                 const ProgressCallback& progress) {
  auto folder = store.tree_dir(tree.id);
  if (!folder) return fail(folder.error());
  std::string extension = file_extension(path).value_or("");
  if (extension.empty()) extension = "ged";
  auto original = base::open_local_file(path);
  if (!original) return fail(original.error());
  if (auto st = base::copy_to_new_file(*original, *folder / ("original-import." + extension)); !st) return st;

  auto conn = store.tree(tree.id);
  if (!conn) return fail(conn.error());
  // A whole file goes in as one transaction; with the default page cache the random-id indexes spill
  // to the log over and over, which doubles the time of a large import.
  if (auto st = conn->exec("PRAGMA cache_size=-" + std::to_string(kImportCacheKiB)); !st) return st;
  // Nobody else has this tree open, and until the import completes it is marked unfinished: a
  // failure deletes it and a crash leaves it to be deleted at the next start. So its rows need no log
  // on disk: through the write-ahead log every page of a large file was written twice, once into the
  // log and once more at the checkpoint. The log in memory still rolls back a failed statement.
  // Should the tree be held after all, the mode stays as it is and the import is only slower.
  if (auto mode = db::query_text(*conn, "PRAGMA journal_mode=MEMORY"); !mode) return fail(mode.error());
  // The indexes of the tables the import fills are built once, after their rows are in: a sort, where
  // adding row by row lands all over an index far larger than the page cache (people by name, links
  // by person). Their definitions are read from the tree's own schema and given back unchanged.
  std::vector<std::pair<std::string, std::string>> deferred_indexes;  // name, definition
  {
    auto listed = conn->prepare(
        "SELECT name,sql FROM sqlite_schema WHERE type='index' AND sql IS NOT NULL "
        "AND tbl_name IN ('people','names','facts','relationships') ORDER BY name");
    if (!listed) return fail(listed.error());
    auto read = db::for_each_row(
        *listed, [&](const db::Statement& row) { deferred_indexes.emplace_back(row.text(0), row.text(1)); });
    if (!read) return read;
  }
  auto transaction = db::Transaction::begin(*conn);
  if (!transaction) return fail(transaction.error());
  for (const auto& [index, definition] : deferred_indexes) {
    if (auto st = conn->exec("DROP INDEX \"" + index + "\""); !st) return st;
  }

  auto prepare = [&](const char* sql) { return conn->prepare(sql); };
  auto people = prepare("INSERT INTO people(id,name,notes,living_status,sex) VALUES(?1,?2,?3,'unknown',?4)");
  auto names = prepare("INSERT INTO names(id,person_id,value) VALUES(?1,?2,?3)");
  auto attachments = prepare(
      "INSERT INTO attachments(id,person_id,name,relative_path,content_type,created_at) VALUES(?1,?2,?3,?4,?5,?6)");
  auto sources = prepare("INSERT INTO sources(id,title,citation,notes) VALUES(?1,?2,?3,?4)");
  auto facts = prepare(
      "INSERT INTO facts(id,person_id,kind,date_text,place,detail,provenance,source_id) "
      "VALUES(?1,?2,?3,?4,?5,?6,'gedcom',?7)");
  auto relationships =
      prepare("INSERT INTO relationships(id,from_id,to_id,kind,provenance) VALUES(?1,?2,?3,?4,'gedcom')");
  for (auto* statement : {&people, &names, &attachments, &sources, &facts, &relationships}) {
    if (!*statement) return fail(statement->error());
  }

  // Each table's rows get their ids in ascending order, so that the tables and their indexes on ids
  // (the people's ids again in the facts, names and links) grow at their ends.
  size_t name_count = 0;
  size_t fact_count = 0;
  size_t link_count = 0;
  for (const auto& person : parsed.people) {
    name_count += person.alternate_names.size();
    fact_count += person.facts.size();
  }
  for (const auto& family : parsed.families) {
    link_count += family.children.size() * ((family.husband ? 1 : 0) + (family.wife ? 1 : 0)) +
                  (family.husband && family.wife ? 1 : 0);
  }

  // Person xref -> position in `parsed.people`, and the id the person was given. The parse refused
  // a file with a missing or repeated person xref.
  auto person_index = PersonIndex::build(parsed.people);
  if (!person_index) return fail("GEDCOM has a missing or duplicate person identifier");
  std::vector<std::string> person_ids;
  person_ids.reserve(parsed.people.size());
  {
    PhaseProgress phase(progress, "people", parsed.people.size());
    base::AscendingIds new_person_ids(parsed.people.size());
    base::AscendingIds name_ids(name_count);
    std::string notes;
    for (const auto& person : parsed.people) {
      const std::string& id = person_ids.emplace_back(new_person_ids.next());
      notes.clear();
      for (size_t i = 0; i < person.notes.size(); ++i) {
        if (i > 0) notes += '\n';
        notes += person.notes[i];
      }
      std::string_view name = person.name.empty() ? std::string_view("Unknown person") : std::string_view(person.name);
      if (auto st = insert(*people, id, name, notes, person.sex); !st) return st;
      for (const auto& variant : person.alternate_names) {
        if (auto st = insert(*names, name_ids.next(), id, variant); !st) return st;
      }
      phase.item_done();
    }
  }

  LocalMedia media_files(path);
  for (size_t i = 0; i < parsed.people.size(); ++i) {
    for (const auto& media : parsed.people[i].media) {
      if (media.file.empty()) continue;
      std::string attachment_id = base::id();
      std::string relative = "media/" + attachment_id;
      auto copied = media_files.copy_to(media.file, *folder / relative);
      if (!copied) return fail(copied.error());
      if (!*copied) continue;
      if (auto st = insert(*attachments, attachment_id, person_ids[i], media_name(media), relative,
                           db::content_type_for_name(media.file), base::now(store.clock));
          !st) {
        return st;
      }
    }
  }

  std::unordered_map<std::string_view, std::string> source_ids;
  source_ids.reserve(parsed.sources.size());
  {
    PhaseProgress phase(progress, "sources", parsed.sources.size());
    base::AscendingIds new_source_ids(parsed.sources.size());
    for (const auto& [xref, title] : parsed.sources) {
      const std::string& id = source_ids.emplace(xref, new_source_ids.next()).first->second;
      std::string notes;
      if (auto repo = parsed.source_repositories.find(xref); repo != parsed.source_repositories.end()) {
        auto named = parsed.repositories.find(repo->second);
        if (named != parsed.repositories.end() && !named->second.empty()) {
          notes = "Repository: " + named->second + " (" + repo->second + ")";
        } else {
          notes = "Repository: " + repo->second;
        }
      }
      std::string_view stored_title =
          title.empty() ? std::string_view("Imported GEDCOM source") : std::string_view(title);
      if (auto st = insert(*sources, id, stored_title, xref, notes); !st) return st;
      phase.item_done();
    }
  }

  {
    PhaseProgress phase(progress, "facts", fact_count);
    base::AscendingIds fact_ids(fact_count);
    for (size_t i = 0; i < parsed.people.size(); ++i) {
      for (const auto& fact : parsed.people[i].facts) {
        std::optional<std::string> source_id;
        if (fact.source) {
          if (auto found = source_ids.find(*fact.source); found != source_ids.end()) source_id = found->second;
        }
        if (auto st = insert(*facts, fact_ids.next(), person_ids[i], fact.kind, fact.date, fact.place, fact.detail,
                             source_id);
            !st) {
          return st;
        }
        phase.item_done();
      }
    }
  }

  {
    PhaseProgress phase(progress, "relationships", parsed.families.size());
    base::AscendingIds link_ids(link_count);
    auto person_of = [&](const std::string& xref) { return person_index->find(xref); };
    auto link = [&](size_t from, size_t to, const char* kind) -> Status {
      // The store allows nobody to be their own parent or partner; a file that says so is not followed.
      if (from == to) return {};
      return insert(*relationships, link_ids.next(), person_ids[from], person_ids[to], kind);
    };
    for (const auto& family : parsed.families) {
      for (const auto* parent : {&family.husband, &family.wife}) {
        if (!*parent) continue;
        auto from = person_of(**parent);
        if (!from) continue;
        for (const auto& child_xref : family.children) {
          auto child = person_of(child_xref);
          if (!child) continue;
          bool adopted = parsed.people[*child].adoptive_families.contains(family.xref);
          if (auto st = link(*from, *child, adopted ? "adoptive_parent" : "unknown_parent"); !st) return st;
        }
      }
      if (family.husband && family.wife) {
        auto husband = person_of(*family.husband);
        auto wife = person_of(*family.wife);
        if (husband && wife) {
          bool married = false;
          for (const auto& fact : family.facts) married = married || fact.kind == "marriage";
          bool spouse = married && (family.relationship.empty() || base::ascii_lower(family.relationship) == "married");
          if (auto st = link(*husband, *wife, spouse ? "spouse" : "partner"); !st) return st;
        }
      }
      phase.item_done();
    }
  }

  progress(ImportProgress{"finalizing", 0, 0});
  for (const auto& [index, definition] : deferred_indexes) {
    if (auto st = conn->exec(definition); !st) return st;
  }
  auto change = db::change(*conn, "Imported GEDCOM", "import", {db::ChangeSubject::context("tree", tree.name)});
  if (!change) return fail(change.error());
  if (auto st = transaction->commit(); !st) return st;
  // The tree is used like every other from here on: with its write-ahead log.
  auto mode = db::query_text(*conn, "PRAGMA journal_mode=WAL");
  if (!mode) return fail(mode.error());
  if (*mode != "wal") return fail("The imported tree could not be switched to its write-ahead log");
  return db::complete_import_tree(store, tree.id);
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ImportProgress& progress) {
  json =
      nlohmann::ordered_json{{"phase", progress.phase}, {"completed", progress.completed}, {"total", progress.total}};
}

Result<std::string> import_with_progress(const Store& store, const std::string& path, std::string_view name,
                                         const ProgressCallback& progress) {
  progress(ImportProgress{"reading", 0, 0});
  auto parsed = parse(path);
  if (!parsed) return fail(parsed.error());
  progress(ImportProgress{"copying", 0, 0});
  auto tree = db::create_tree_with_state(store, name, "importing");
  if (!tree) return fail(tree.error());
  // The transaction and its connection are gone by the time the tree is deleted.
  if (auto filled = fill_tree(store, *tree, path, *parsed, progress); !filled) {
    (void)db::discard_unfinished_tree(store, tree->id);
    return fail(filled.error());
  }
  return tree->id;
}

}  // namespace gedcom
