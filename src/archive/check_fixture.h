// A watched folder with a real root for the tests of checks, findings and
// decisions: a store on a fixed clock, the folder added from disk, and
// readers of what a check left behind.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/store.h"
#include "archive/test_support.h"
#include "base/testing.h"

namespace tallyvane::archive::testsupport {

// Splits on '\n' with no empty piece after a final newline, and none at all for empty text. For
// example, "a\nb\n" gives {"a", "b"}, while "a\n\nb" gives {"a", "", "b"}.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    size_t nl = text.find('\n', i);
    out.push_back(text.substr(i, nl - i));
    i = nl == std::string::npos ? text.size() : nl + 1;
  }
  return out;
}

// Members are built in declaration order, so `tmp` must stay above `root` and `store`, which are
// built from it. The UTC zone and the fixed clock make every check ID and time in a run
// predictable.
struct CheckFixture : ::testing::Test {
  ScopedZone zone{"UTC"};
  testing::TempDir tmp;
  std::filesystem::path root = tmp / "footage";
  Store store = Store::Open((tmp / "archive").string(),
                            {.By = "ann", .Via = "command line",
                             .Now = [] { return At("2024-05-01T10:00:00Z"); }})
                    .value();
  // Stays empty until Add succeeds. Tests read an empty `folder.ID` as "nothing watched yet".
  archive::Folder folder;

  // Watches `root` as "Masters" with no exclusions unless given.
  void Add(std::vector<std::string> exclude = {}) {
    FolderSpec wanted;
    wanted.Name = "Masters";
    wanted.Root = root.string();
    wanted.Exclude = std::move(exclude);
    // An ASSERT inside this void helper returns only from Add, not from the test that called it.
    auto r = store.AddFolder(base::Context::Background(), wanted);
    ASSERT_TRUE(r) << r.error().Message();
    folder = r->Folder;
  }
  // Reports an error as a test failure but still returns the summary, so callers can go on
  // comparing it.
  CheckSummary Check() {
    auto [s, err] = store.Check(base::Context::Background(), "Masters");
    EXPECT_FALSE(err) << err->Message();
    return s;
  }
  std::string Dir() const { return store.folderDir(folder.ID); }
  std::string BaselinePath() const { return Dir() + "/baseline.jsonl"; }
  std::vector<std::string> Findings(const CheckSummary& s) const {
    if (s.FindingsFile.empty()) return {};
    return Lines(testing::ReadText(Dir() + "/" + s.FindingsFile));
  }
  std::vector<Record> History() const { return store.History(folder.ID, 0).value().records; }
  CheckSummary LastRecorded() const {
    auto h = History();
    EXPECT_FALSE(h.empty());
    // Returns an empty summary when the history is empty or its last record carries no check.
    return h.empty() || !h.back().Check ? CheckSummary{} : *h.back().Check;
  }
  std::vector<std::string> Kinds() const {
    std::vector<std::string> kinds;
    for (const auto& r : History()) kinds.emplace_back(Text(r.Kind));
    return kinds;
  }
  // Reads entries with peek until it yields a null entry, which marks the end. An open or read
  // error stops the loop with whatever was read so far.
  std::vector<Entry> Baseline() const {
    auto r = openBaseline(BaselinePath());
    EXPECT_TRUE(r) << r.error().Message();
    std::vector<Entry> out;
    while (r) {
      auto e = r->peek();
      EXPECT_TRUE(e) << e.error().Message();
      if (!e || *e == nullptr) break;
      out.push_back(**e);
      r->next();
    }
    return out;
  }
};

}  // namespace tallyvane::archive::testsupport
