/*
 * Tests for attachments: picking a content type from a file name, base64 encoding, copying a
 * chosen file into the tree's media folder with a change record, listing a person's attachments,
 * and building portraits as data URLs. MediaFixture gives each test a store, a raw tree with
 * people a, b and c, and a temporary folder outside the store. Most portrait tests plant files
 * under the tree's media folder and rows through add_row, so they control dates, types and paths
 * without going through add_attachment. The portrait tests then call list_portraits and check both
 * its answer and what it leaves in the tree's portraits folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "db/attachments.h"
#include "db/changes.h"
#include "support/odd_files.h"
#include "support/pictures.h"
#include "support/support.h"

namespace fs = std::filesystem;
using testing_support::add_raw_tree;
using testing_support::png_file;
using testing_support::png_file_of_size;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::TestStore;

namespace {

// Creates the parent folders first, so files can be planted under media/ or portraits/ before
// those folders exist; binary mode keeps NUL and high bytes unchanged.
void write_file(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Members are initialised in declaration order, so t must come before tree and tree, before
// tree_dir, because each initialiser uses the one above it.
struct MediaFixture : ::testing::Test {
  TestStore t;
  TempDir outside;
  std::string tree = add_raw_tree(t.store);
  fs::path tree_dir = t.store.trees_dir() / tree;
  void SetUp() override {
    // The labels matter: the change-subject check expects "Ada" for person a.
    ASSERT_TRUE(t.store.tree(tree)->exec("INSERT INTO people(id,name) VALUES('a','Ada'),('b','Bob'),('c','Cy')"));
  }
  // Inserts an attachment row directly, with no file copied and no change recorded, so tests can
  // give any path, type and created_at, including the empty ones the listing tests treat as
  // undated.
  void add_row(const std::string& id, const std::string& person, const std::string& name, const std::string& path,
               const std::string& type, const std::string& created) {
    ASSERT_TRUE(db::execute(*t.store.tree(tree),
                            "INSERT INTO attachments(id,person_id,name,relative_path,content_type,created_at) "
                            "VALUES(?1,?2,?3,?4,?5,?6)",
                            id, person, name, path, type, created));
  }
};

}  // namespace

// Only the last extension counts, and case is ignored: "archive.tar.gz" falls back to
// octet-stream, "name." has an empty extension, and a bare "png" with no dot still maps to
// image/png.
TEST(ContentType, ByLastExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"holiday.JPG", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},
      {"x.png", "image/png"},
      {"x.gif", "image/gif"},
      {"x.WebP", "image/webp"},
      {"logo.svg", "image/svg+xml"},
      {"scan.PDF", "application/pdf"},
      {"archive.tar.gz", "application/octet-stream"},
      {"name.", "application/octet-stream"},
      {"png", "image/png"},
      {"", "application/octet-stream"},
  };
  for (auto [name, type] : cases) EXPECT_EQ(db::content_type_for_name(name), type) << name;
}

// Padding follows the input length mod 3: one byte gives two characters plus "==", two give three
// plus "=". The 0xff 0xfe case checks that high bytes are read as unsigned, giving "//4=".
TEST(Base64, StandardPadded) {
  const std::pair<std::string, const char*> cases[] = {{"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
                                                       {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(db::base64_encode(in), out);
}

TEST_F(MediaFixture, AddCopiesTheFileAndRecordsTheChange) {
  fs::path source = outside.path() / "holiday.JPG";
  // The explicit length of 12 keeps the leading NUL, which the constructor would otherwise stop
  // at.
  write_file(source, std::string("\x00\x01jpeg bytes", 12));
  auto attachment = db::add_attachment(t.store, tree, "a", source.string());
  ASSERT_TRUE(attachment) << attachment.error();
  EXPECT_EQ(attachment->name, "holiday.JPG");
  EXPECT_EQ(attachment->content_type, "image/jpeg");
  // The copy is stored under the attachment id rather than the source file's name.
  EXPECT_EQ(attachment->relative_path, "media/" + attachment->id);
  EXPECT_EQ(read_file(tree_dir / attachment->relative_path), read_file(source));
  // front() is the newest change, since list_changes returns newest first.
  auto change = db::list_changes(t.store, tree)->front();
  EXPECT_EQ(change.summary, "Attached media: holiday.JPG");
  EXPECT_EQ(change.subjects, std::vector{db::ChangeSubject::person("a", "Ada")});
  EXPECT_EQ(*db::list_attachments(t.store, tree, "a"), std::vector{*attachment});
}

TEST_F(MediaFixture, AddRefusals) {
  fs::path file = outside.path() / "scan.png";
  write_file(file, "x");
  // Each case is tree id, person, path and expected error. "bad\xff.png" does not exist, yet it
  // fails as an invalid name, so the name is judged before the file is looked for.
  const std::tuple<std::string, std::string, std::string, std::string> cases[] = {
      {tree, "a", (outside.path() / "..").string(), "Invalid file name"},
      {tree, "a", "", "Invalid file name"},
      {tree, "a", (outside.path() / "bad\xff.png").string(), "Invalid file name"},
      {tree, "a", outside.path().string(), "Select a local file"},
      {tree, "a", (outside.path() / ".").string(), "Select a local file"},
      {tree, "a", (outside.path() / "missing.png").string(), "Select a local file"},
      {"bad", "a", file.string(), "Invalid tree ID"},
      {tree, "nobody", file.string(), "Query returned no rows"},
  };
  for (const auto& [tree_id, person, path, error] : cases) {
    EXPECT_EQ(db::add_attachment(t.store, tree_id, person, path).error(), error) << path;
  }
  // No refusal copies a file or records a change: media stays empty and the revision stays 0.
  EXPECT_TRUE(fs::is_empty(tree_dir / "media"));
  EXPECT_EQ(*db::revision(*t.store.tree(tree)), 0);
}

// x comes before y although both share a date and y's name sorts first, so equal dates are not
// ordered by name. The undated row w leads the list.
TEST_F(MediaFixture, ListOrdersUndatedRowsFirst) {
  add_row("z", "a", "new.png", "media/z", "image/png", "2024-02-01T00:00:00+00:00");
  add_row("y", "a", "same.png", "media/y", "image/png", "2024-01-01T00:00:00+00:00");
  add_row("x", "a", "same2.png", "media/x", "image/png", "2024-01-01T00:00:00+00:00");
  add_row("w", "a", "old.png", "media/w", "", "");
  std::vector<std::string> ids;
  auto listed = db::list_attachments(t.store, tree, "a");
  ASSERT_TRUE(listed) << listed.error();
  for (const auto& a : *listed) ids.push_back(a.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"w", "x", "y", "z"}));
  EXPECT_TRUE(db::list_attachments(t.store, tree, "nobody")->empty());
}

TEST_F(MediaFixture, PortraitsTakeEachPersonsFirstUsablePicture) {
  // a: earliest picture is an undated row with an empty type; b: earliest is too large, so none;
  // c: the only picture sits outside the media folder, so none.
  write_file(tree_dir / "media" / "a1", png_file(7, 5));
  write_file(tree_dir / "media" / "a2", png_file(8, 8));
  write_file(tree_dir / "media" / "b1", png_file_of_size(40, 30, db::kMaxPortraitBytes + 1));
  write_file(tree_dir / "media" / "b2", png_file(8, 8));
  write_file(tree_dir / "elsewhere", png_file(8, 8));
  add_row("a2", "a", "later.png", "media/a2", "image/png", "2024-01-01T00:00:00+00:00");
  // a0 is undated and its row says PDF, with no file behind it; it does not keep a from getting
  // a1.
  add_row("a1", "a", "face.PNG", "media/a1", "", "");
  add_row("a0", "a", "notes.pdf", "media/a0", "application/pdf", "");
  add_row("b1", "b", "big.jpg", "media/b1", "image/jpeg", "2024-01-01T00:00:00+00:00");
  add_row("b2", "b", "small.jpg", "media/b2", "image/jpeg", "2024-02-01T00:00:00+00:00");
  add_row("c1", "c", "c.png", "elsewhere", "image/png", "2024-01-01T00:00:00+00:00");

  // Person a is asked for twice and "nobody" once, yet only one portrait comes back: repeated ids
  // give one portrait and unknown ids are skipped without an error.
  auto portraits = db::list_portraits(t.store, tree, {"a", "b", "c", "a", "nobody"});
  ASSERT_TRUE(portraits) << portraits.error();
  ASSERT_EQ(portraits->size(), 1u);
  EXPECT_EQ((*portraits)[0].person_id, "a");
  EXPECT_EQ((*portraits)[0].attachment_id, "a1");
  EXPECT_TRUE((*portraits)[0].data_url.starts_with("data:image/png;base64,"));

  // The file's own signature decides what it is, whatever the row says.
  write_file(tree_dir / "media" / "b1", png_file_of_size(40, 30, db::kMaxPortraitBytes));
  // A file of exactly kMaxPortraitBytes is accepted, so the limit is inclusive. Because b1's file
  // changed, b's earlier answer of no portrait is not reused.
  auto at_limit = db::list_portraits(t.store, tree, {"b"});
  ASSERT_EQ(at_limit->size(), 1u);
  EXPECT_EQ((*at_limit)[0].attachment_id, "b1");
  EXPECT_TRUE(at_limit->front().data_url.starts_with("data:image/png;base64,"));
  // The data URL stays under 20,000 characters however large the accepted source file is.
  EXPECT_LT(at_limit->front().data_url.size(), 20'000u);

  // An empty person list still gives an empty result, but an invalid tree id is rejected even when
  // no people are asked for.
  EXPECT_TRUE(db::list_portraits(t.store, tree, {})->empty());
  EXPECT_EQ(db::list_portraits(t.store, "bad", {}).error(), "Invalid tree ID");
}

// A picture that claims a huge size, an SVG, or bytes that are no picture make no portrait, and a
// later picture of the same person does not stand in for them.
TEST_F(MediaFixture, PortraitsNeverComeFromBombsOrVectors) {
  write_file(tree_dir / "media" / "a1", png_file(16000, 16000, false));
  write_file(tree_dir / "media" / "b1", testing_support::svg_use_bomb());
  write_file(tree_dir / "media" / "c1", "abc");
  // Each person also has a valid, later-dated 8x8 PNG, so the empty result shows that a rejected
  // first picture ends the search for that person.
  for (const char* later : {"a2", "b2", "c2"}) write_file(tree_dir / "media" / later, png_file(8, 8));
  add_row("a1", "a", "tiny.png", "media/a1", "image/png", "2024-01-01T00:00:00+00:00");
  add_row("b1", "b", "face.svg", "media/b1", "image/svg+xml", "2024-01-01T00:00:00+00:00");
  add_row("c1", "c", "face.png", "media/c1", "image/png", "2024-01-01T00:00:00+00:00");
  add_row("a2", "a", "a.png", "media/a2", "image/png", "2024-02-01T00:00:00+00:00");
  add_row("b2", "b", "b.png", "media/b2", "image/png", "2024-02-01T00:00:00+00:00");
  add_row("c2", "c", "c.png", "media/c2", "image/png", "2024-02-01T00:00:00+00:00");
  auto portraits = db::list_portraits(t.store, tree, {"a", "b", "c"});
  ASSERT_TRUE(portraits) << portraits.error();
  EXPECT_TRUE(portraits->empty());
  // The SVG is still the person's attachment.
  EXPECT_EQ(db::list_attachments(t.store, tree, "b")->front().content_type, "image/svg+xml");
}

// Each picture is decoded once: what it made, a portrait or none, is kept beside the tree (never in
// its media, which backups take) and answered from there until the media file changes.
TEST_F(MediaFixture, PortraitsAreMadeOnceAndAgainWhenTheirFileChanges) {
  write_file(tree_dir / "media" / "a1", png_file(600, 300));
  write_file(tree_dir / "media" / "b1", testing_support::many_scan_jpeg(4096, 4096));
  write_file(tree_dir / "media" / "c1", png_file(8, 8));
  add_row("a1", "a", "a.png", "media/a1", "image/png", "");
  add_row("b1", "b", "b.jpg", "media/b1", "image/jpeg", "");
  // The id "../c1" is no plain file name; c still gets a portrait in the first answer (a gives one
  // and b none, as the later calls show), but nothing is kept for it.
  add_row("../c1", "c", "c.png", "media/c1", "image/png", "");
  auto first = db::list_portraits(t.store, tree, {"a", "b", "c"});
  ASSERT_TRUE(first) << first.error();
  // The two portraits are a's and c's; b's 4096x4096 JPEG gives none.
  ASSERT_EQ(first->size(), 2u);
  std::set<std::string> kept;
  for (const auto& item : fs::directory_iterator(tree_dir / "portraits")) {
    kept.insert(item.path().filename().string());
    // Kept portrait files carry no group or other permissions.
    EXPECT_EQ(item.status().permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  }
  EXPECT_EQ(kept, (std::set<std::string>{"a1", "b1"})) << "an id that is no plain name keeps nothing";
  EXPECT_FALSE(fs::exists(tree_dir / "c1"));

  // What was kept is what is answered.
  std::string text = read_file(tree_dir / "portraits" / "a1");
  // A kept file begins with a stamp line, newline included, and the data URL follows. Writing a
  // fake body behind the same stamp and getting it back shows the answer is read from the kept
  // file, not decoded again.
  std::string stamp = text.substr(0, text.find('\n') + 1);
  write_file(tree_dir / "portraits" / "a1", stamp + "data:image/png;base64,kept");
  auto again = db::list_portraits(t.store, tree, {"a", "b"});
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->front().data_url, "data:image/png;base64,kept");

  // Another picture under the same attachment is made anew, and so is a portrait kept by another
  // version that did not stamp it alike.
  write_file(tree_dir / "media" / "a1", png_file(300, 600));
  write_file(tree_dir / "portraits" / "b1", "data:image/png;base64,stale");
  auto changed = db::list_portraits(t.store, tree, {"a", "b"});
  ASSERT_TRUE(changed) << changed.error();
  ASSERT_EQ(changed->size(), 1u);
  EXPECT_TRUE(changed->front().data_url.starts_with("data:image/png;base64,")) << changed->front().data_url;
  // More than 100 characters rules out the planted "kept" body.
  EXPECT_GT(changed->front().data_url.size(), 100u);
}

// A media file that is a pipe or leads to a kernel pseudo-file is no portrait; the pseudo-file was
// once read and sent to the page as a picture.
TEST_F(MediaFixture, PortraitsComeOnlyFromPlainFiles) {
  // p1 is a named pipe and p2 a symlink to a /proc file; neither should be read as a picture.
  testing_support::make_fifo(tree_dir / "media" / "p1");
  fs::create_symlink("/proc/self/status", tree_dir / "media" / "p2");
  add_row("p1", "a", "pipe.png", "media/p1", "image/png", "");
  add_row("p2", "b", "status.png", "media/p2", "image/png", "");
  auto portraits = testing_support::within_a_minute(
      [&] {
        return db::list_portraits(t.store, tree, {"a", "b"});
      },
      {tree_dir / "media" / "p1"});
  // The outer result says whether the call finished within the time limit; the inner one is
  // list_portraits' own result.
  ASSERT_TRUE(portraits) << "the portraits waited on a named pipe";
  ASSERT_TRUE(*portraits) << portraits->error();
  EXPECT_TRUE((*portraits)->empty());
}
