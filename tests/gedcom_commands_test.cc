// The two GEDCOM commands as the page calls them, with the import's progress channel.

#include <gtest/gtest.h>

#include <mutex>

#include "commands/dispatch.h"
#include "db/trees.h"
#include "gedcom_test_files.h"
#include "support/support.h"

namespace {

using commands::Json;
using gedcom_test::ged;
using gedcom_test::write_file;

// Drives preview_gedcom and import_gedcom through a Dispatcher, with a ChannelLog playing the
// page's side of a progress channel. The fixture builds a TestStore and gives the Dispatcher the
// store, a gazetteer file in the test folder and the log's sender. Each test writes a GEDCOM into
// that folder, then calls a command by name and waits for its answer. An "onProgress" argument of
// the form "__CHANNEL__:<id>" sends each import progress message to that id. Each message is
// wrapped with a running index, and an end message closes the channel whether the import succeeds
// or fails.
struct ChannelLog {
  std::mutex mutex;
  std::vector<std::pair<std::string, Json>> messages;
  commands::ChannelSend sender() {
    return [this](const std::string& id, Json message) {
      std::lock_guard lock(mutex);
      messages.emplace_back(id, std::move(message));
    };
  }
};

class GedcomCommandsTest : public ::testing::Test {
 protected:
  testing_support::TestStore t;
  // channel is declared before dispatcher so that it is built first. The dispatcher's initializer
  // calls channel.sender(), and that function keeps a pointer to this log, so the log must also
  // outlive the dispatcher.
  ChannelLog channel;
  commands::Dispatcher dispatcher{
      commands::Services{t.store, Gazetteer{t.dir.path() / "gazetteer.sqlite"}, channel.sender()}};

  // Commands take paths as strings, so the file is written into the test's own folder and its path
  // is returned as text.
  std::string write_gedcom(const std::string& name, const std::string& text) {
    auto file = t.dir.path() / name;
    write_file(file, text);
    return file.string();
  }
};

TEST_F(GedcomCommandsTest, PreviewAnswersTheCountsOrTheSentence) {
  std::string path =
      write_gedcom("family.ged", ged({"0 HEAD", "1 CHAR UTF-8", "0 @I1@ INDI", "1 NAME A", "0 @I2@ INDI", "1 NAME B",
                                      "0 @F1@ FAM", "1 HUSB @I1@", "1 WIFE @I2@", "0 TRLR"}));
  auto answer = commands::call_and_wait(dispatcher, "preview_gedcom", {{"path", path}});
  ASSERT_TRUE(answer) << answer.error();
  // Two INDI records and one FAM give peopleCount 2 and relationshipCount 1. The keys must come
  // out in exactly this order, because the whole dump is compared.
  EXPECT_EQ(answer->dump(),
            R"({"peopleCount":2,"relationshipCount":1,"sourceCount":0,"warnings":[],"encoding":"UTF-8"})");

  // A file holding HEAD alone is not an answer with warnings: the command fails, and its error is
  // the sentence.
  answer = commands::call_and_wait(dispatcher, "preview_gedcom", {{"path", write_gedcom("bad.ged", "0 HEAD\n")}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Not a complete GEDCOM: HEAD or TRLR is missing");
}

TEST_F(GedcomCommandsTest, ImportStreamsItsProgressThenAnswersTheTreeId) {
  std::string path = write_gedcom("family.ged", ged({"0 HEAD", "0 @I1@ INDI", "1 NAME A", "1 BIRT", "0 TRLR"}));
  auto answer = commands::call_and_wait(dispatcher, "import_gedcom",
                                        {{"path", path}, {"name", "Family"}, {"onProgress", "__CHANNEL__:17"}});
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->is_string());

  std::vector<std::string> seen;
  // Every message goes to "17", the text after "__CHANNEL__:". Each is wrapped as
  // {"message":...,"index":n} with n counting from 0. Here nine progress messages take indices 0
  // to 8, and {"end":true} takes 9.
  for (const auto& [id, message] : channel.messages) {
    EXPECT_EQ(id, "17");
    seen.push_back(message.dump());
  }
  std::vector<std::string> expected = {
      R"({"message":{"phase":"reading","completed":0,"total":0},"index":0})",
      R"({"message":{"phase":"copying","completed":0,"total":0},"index":1})",
      R"({"message":{"phase":"people","completed":0,"total":1},"index":2})",
      R"({"message":{"phase":"people","completed":1,"total":1},"index":3})",
      R"({"message":{"phase":"sources","completed":0,"total":0},"index":4})",
      R"({"message":{"phase":"facts","completed":0,"total":1},"index":5})",
      R"({"message":{"phase":"facts","completed":1,"total":1},"index":6})",
      R"({"message":{"phase":"relationships","completed":0,"total":0},"index":7})",
      R"({"message":{"phase":"finalizing","completed":0,"total":0},"index":8})",
      R"({"end":true,"index":9})",
  };
  EXPECT_EQ(seen, expected);

  // The string answer is the id of the one tree the import added to the catalogue, under the name
  // it was given.
  auto trees = db::list_trees(t.store);
  ASSERT_TRUE(trees) << trees.error();
  ASSERT_EQ(trees->size(), 1u);
  EXPECT_EQ((*trees)[0].id, answer->get<std::string>());
  EXPECT_EQ((*trees)[0].name, "Family");
}

TEST_F(GedcomCommandsTest, AFailedImportStillEndsItsChannel) {
  std::string path = write_gedcom("empty.ged", ged({"0 HEAD", "0 TRLR"}));
  auto answer = commands::call_and_wait(dispatcher, "import_gedcom",
                                        {{"path", path}, {"name", "Family"}, {"onProgress", "__CHANNEL__:3"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "GEDCOM contains no people");
  // The file holds no person, so the import fails right after its "reading" message. The channel
  // still gets an end message, with the next index, 1.
  ASSERT_EQ(channel.messages.size(), 2u);
  EXPECT_EQ(channel.messages[0].second.dump(), R"({"message":{"phase":"reading","completed":0,"total":0},"index":0})");
  EXPECT_EQ(channel.messages[1].second.dump(), R"({"end":true,"index":1})");
}

TEST_F(GedcomCommandsTest, AChannelThatCannotDeliverDoesNotStopTheImport) {
  // This sender throws on every message. The import must still answer with a tree id, so a failed
  // delivery does not reach the import's result.
  commands::Dispatcher deaf{
      commands::Services{t.store, Gazetteer{t.dir.path() / "gazetteer.sqlite"},
                         [](const std::string&, Json) { throw std::runtime_error("The page has gone"); }}};
  std::string path = write_gedcom("family.ged", ged({"0 HEAD", "0 @I1@ INDI", "0 TRLR"}));
  auto answer = commands::call_and_wait(deaf, "import_gedcom",
                                        {{"path", path}, {"name", "Family"}, {"onProgress", "__CHANNEL__:4"}});
  ASSERT_TRUE(answer) << answer.error();
  auto trees = db::list_trees(t.store);
  ASSERT_TRUE(trees);
  EXPECT_EQ(trees->size(), 1u);
}

}  // namespace
