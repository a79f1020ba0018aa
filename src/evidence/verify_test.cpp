/*
 * Builds packages laid out the way the export writes them, applies one alteration at a time, and
 * checks that VerifyArchiveContext refuses each one with its exact message, while an unaltered
 * package passes with its counts. Further tests cover a digest in upper case, a member appended
 * with Python's zipfile, a truncated or absent file, a member whose CRC-32 was broken in both
 * headers, a cancelled context and the JSON form of a result.
 */
#include "evidence/verify.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/testing.h"
#include "evidence/test_support.h"

namespace tallyvane::evidence {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test::Member;
using test::Sha256;
using test::WriteZip;
using testing::TempDir;

// The text is 18 bytes; sizeof also counts the closing NUL, hence the minus one in the byte
// totals.
const char kReadmeText[] = "TALLYVANE PACKAGE\n";

// A package as the export writes it, open to changes before it is written.
struct Package {
  std::vector<Member> members;  // without inventory.json
  Inventory inventory;
  // Lets a case write text that EncodeInventory would never produce, such as trailing data or deep
  // nesting.
  std::string inventory_text;  // used instead of the inventory when set
  // Clearing the name leaves the inventory out of the archive.
  std::string inventory_name = "inventory.json";

  static Package Good() {
    Package p;
    // README.txt has no mode, which makes it the metadata entry with an empty source; the other
    // two take the default regular mode and become targets.
    p.members = {{"README.txt", kReadmeText, std::nullopt},
                 {"targets/000001/a.txt", "alpha"},
                 {"targets/000002/b.txt", "bravo!"}};
    p.inventory = {std::string(kInventoryFormat),
                   std::string(kProductVersion),
                   sys_days(year(2026) / 3 / 14) + hours(9),
                   std::string(kAssurance),
                   {}};
    // The entries follow the members' order with their real sizes and digests, so an unedited
    // package is valid.
    for (const Member& m : p.members) {
      p.inventory.Files.push_back({m.name, m.mode ? "target" : "metadata",
                                   m.mode ? "/cards/" + m.name : "",
                                   static_cast<int64_t>(m.content.size()), Sha256(m.content)});
    }
    return p;
  }

  void Write(const fs::path& path) const {
    std::vector<Member> all = members;
    std::string text = inventory_text.empty() ? EncodeInventory(inventory) : inventory_text;
    // The inventory is always written last, after any member a case added.
    if (!inventory_name.empty()) all.push_back({inventory_name, text, std::nullopt});
    WriteZip(path, all);
  }
};

VerifyOutcome Verify(const fs::path& path) {
  return VerifyArchiveContext(base::Context::Background(), path);
}

TEST(VerifyArchive, AcceptsAWellFormedPackageAndCountsItsFiles) {
  TempDir tmp;
  Package::Good().Write(tmp / "p.zip");
  auto out = Verify(tmp / "p.zip");
  ASSERT_FALSE(out.Err) << out.Err->Message();
  EXPECT_TRUE(out.Result.Valid);
  EXPECT_EQ(out.Result.Files, 3);
  // 18 + 5 + 6 = 29 bytes over the three listed members; inventory.json is not counted.
  EXPECT_EQ(out.Result.Bytes, int64_t(sizeof(kReadmeText) - 1 + 5 + 6));
  EXPECT_EQ(out.Result.Authenticity, "not_verified");
  ASSERT_EQ(out.Result.Inventory.Files.size(), 3u);
  EXPECT_EQ(out.Result.Inventory.Files[2].Source, "/cards/targets/000002/b.txt");
}

TEST(VerifyArchive, RefusesEachAlterationWithItsReason) {
  using Edit = std::function<void(Package&)>;
  struct Case {
    const char* what;
    Edit edit;
    std::string want;
  };
  // The lambdas capture this by reference to edit an inventory entry in place.
  auto file = [](Package& p, size_t i) -> InventoryFile& { return p.inventory.Files[i]; };
  // Each message is the first failing check in the order VerifyArchiveContext runs its checks.
  const Case cases[] = {
      {"a member replaced by other bytes of the same size",
       [](Package& p) { p.members[1].content = "ALPHA"; },
       R"(content hash mismatch for "targets/000001/a.txt")"},
      {"a renamed member", [](Package& p) { p.members[1].name = "targets/000001/x.txt"; },
       R"(missing inventory member "targets/000001/a.txt")"},
      {"a member named in another case than listed",
       [](Package& p) { p.members[1].name = "targets/000001/A.txt"; },
       R"(missing inventory member "targets/000001/a.txt")"},
      {"a duplicate name in another case",
       [](Package& p) {
         // Indexing rejects this copy as a duplicate before the member count is compared.
         p.members.push_back({"TARGETS/000001/A.TXT", "alpha"});
       },
       R"(duplicate archive member "TARGETS/000001/A.TXT")"},
      {"a member that climbs out",
       [](Package& p) {
         // The name rule runs while the members are indexed, so the extra member fails there
         // rather than on the count.
         p.members.push_back({"targets/../../evil.sh", "x"});
       },
       R"(unsafe archive path "targets/../../evil.sh")"},
      {"a member with an absolute name",
       [](Package& p) {
         p.members.push_back({"/etc/evil", "x"});
       },
       R"(unsafe archive filename "/etc/evil")"},
      {"a link", [](Package& p) { p.members[1].mode = 0120777; },
       R"(archive contains a non-regular entry "targets/000001/a.txt")"},
      {"a folder",
       [](Package& p) {
         // 040755 is a directory mode under the usual stat file-type bits, so the entry is not
         // regular.
         p.members.push_back({"targets", "", 040755});
       },
       R"(archive contains a non-regular entry "targets")"},
      {"an oversized inventory",
       [](Package& p) {
         // 16 MiB of blanks push the member over the limit, so it is refused from its size without
         // being decoded. The case of exactly 16 MiB of [ further down is not over the limit and
         // does reach the decoder.
         p.inventory_text = EncodeInventory(p.inventory) + std::string(16 << 20, ' ');
       },
       "evidence inventory exceeds 16 MiB"},
      {"an inventory nested 100,000 deep",
       [](Package& p) {
         // The reader stops at nesting depth 256, long before the end of the text.
         p.inventory_text = std::string(100000, '[') + std::string(100000, ']');
       },
       "invalid JSON: nested deeper than 256 levels at byte 256"},
      {"an inventory of 16 MiB of [",
       [](Package& p) { p.inventory_text = std::string(16 << 20, '['); },
       "invalid JSON: nested deeper than 256 levels at byte 256"},
      {"no inventory", [](Package& p) { p.inventory_name.clear(); },
       "evidence inventory is missing"},
      {"an inventory in another case", [](Package& p) { p.inventory_name = "Inventory.json"; },
       "evidence inventory is missing"},
      {"an inventory key of its own",
       [](Package& p) {
         p.inventory_text = EncodeInventory(p.inventory);
         // Inserting the key right after the opening brace adds a key the inventory does not have.
         p.inventory_text.insert(1, "\"signature\": \"trust me\",");
       },
       R"(json: unknown field "signature")"},
      {"data after the inventory",
       [](Package& p) { p.inventory_text = EncodeInventory(p.inventory) + "\n{}"; },
       "invalid trailing inventory data: a second JSON value follows the inventory"},
      {"another format", [](Package& p) { p.inventory.Format = "tallyvane-evidence-v1"; },
       "unsupported or incomplete evidence inventory"},
      {"no assurance", [](Package& p) { p.inventory.Assurance = ""; },
       "unsupported or incomplete evidence inventory"},
      {"no product version", [](Package& p) { p.inventory.ProductVersion = ""; },
       "unsupported or incomplete evidence inventory"},
      {"no generation time", [](Package& p) { p.inventory.GeneratedAt.reset(); },
       "unsupported or incomplete evidence inventory"},
      {"a member the inventory does not list",
       [](Package& p) {
         // Five members stand against three entries plus the inventory.
         p.members.push_back({"targets/000003/c.txt", "added"});
       },
       "archive member count does not match inventory"},
      {"an inventory that lists nothing",
       [](Package& p) {
         // With the inventory alone in the archive, the empty file list is refused before any
         // entry is checked.
         p.members.clear();
         p.inventory.Files.clear();
       },
       "archive member count does not match inventory"},
      {"an entry that breaks the name rule",
       [&](Package& p) { file(p, 2).Path = "targets/000002/nul"; },
       R"(reserved device filename "nul")"},
      {"README.txt listed twice", [&](Package& p) { file(p, 2) = file(p, 0); },
       R"(duplicate or self-referential inventory entry "README.txt")"},
      {"README.txt listed twice in two cases",
       [&](Package& p) {
         // Copying entry 0 over entry 2 lists README.txt twice; entries 0 and 1 pass first, so the
         // duplicate is found on the third entry.
         file(p, 2) = file(p, 0);
         // Only the case differs, and the seen set compares lower-case paths.
         file(p, 2).Path = "readme.TXT";
       },
       R"(duplicate or self-referential inventory entry "readme.TXT")"},
      {"the inventory listing itself", [&](Package& p) { file(p, 2).Path = "Inventory.JSON"; },
       R"(duplicate or self-referential inventory entry "Inventory.JSON")"},
      {"a size that differs", [&](Package& p) { file(p, 1).Size = 6; },
       R"(size mismatch for "targets/000001/a.txt")"},
      {"a negative size", [&](Package& p) { file(p, 1).Size = -1; },
       R"(size mismatch for "targets/000001/a.txt")"},
      {"a short digest", [&](Package& p) { file(p, 1).SHA256.pop_back(); },
       R"(invalid SHA-256 for "targets/000001/a.txt")"},
      {"a digest that is not hexadecimal", [&](Package& p) { file(p, 1).SHA256[0] = 'g'; },
       R"(invalid SHA-256 for "targets/000001/a.txt")"},
      {"a digest of other bytes", [&](Package& p) { file(p, 2).SHA256 = Sha256("bravo?"); },
       R"(content hash mismatch for "targets/000002/b.txt")"},
  };
  for (const Case& k : cases) {
    // Every case gets a fresh directory and an unedited package.
    TempDir tmp;
    Package p = Package::Good();
    k.edit(p);
    p.Write(tmp / "p.zip");
    auto out = Verify(tmp / "p.zip");
    ASSERT_TRUE(out.Err) << k.what;
    EXPECT_EQ(out.Err->Message(), k.want) << k.what;
    // A refused package never reports Valid.
    EXPECT_FALSE(out.Result.Valid) << k.what;
  }
}

TEST(VerifyArchive, ADigestInUpperCaseStillMatches) {
  TempDir tmp;
  Package p = Package::Good();
  // Only the listed digest changes case; the bytes and their hash stay the same.
  for (char& c : p.inventory.Files[1].SHA256) c = static_cast<char>(std::toupper(c));
  p.Write(tmp / "p.zip");
  auto out = Verify(tmp / "p.zip");
  ASSERT_FALSE(out.Err) << out.Err->Message();
  EXPECT_TRUE(out.Result.Valid);
}

TEST(VerifyArchive, AMemberAddedByAnotherToolIsFound) {
  TempDir tmp;
  Package::Good().Write(tmp / "p.zip");
  // Python's zipfile appends to the archive and leaves it a readable ZIP, so the added member
  // shows up only in the count: five members against three entries plus the inventory.
  auto py = test::Tool({"python3", "-c",
                        "import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n"
                        "    z.writestr('targets/000003/extra.txt', 'added later')\n",
                        (tmp / "p.zip").string()});
  ASSERT_EQ(py.status, 0) << py.err;
  auto out = Verify(tmp / "p.zip");
  ASSERT_TRUE(out.Err);
  EXPECT_EQ(out.Err->Message(), "archive member count does not match inventory");
}

TEST(VerifyArchive, ATruncatedOrForeignFileIsNoPackage) {
  TempDir tmp;
  Package::Good().Write(tmp / "p.zip");
  std::string bytes = testing::ReadText(tmp / "p.zip");
  // Keeping half the bytes drops the end-of-central-directory record at the end of the file, so
  // the reader refuses the file outright.
  testing::WriteText(tmp / "cut.zip", bytes.substr(0, bytes.size() / 2));
  auto out = Verify(tmp / "cut.zip");
  ASSERT_TRUE(out.Err);
  EXPECT_EQ(out.Err->Message(), "zip: not a valid zip file");
  // A path that does not exist fails when it is opened, and the message carries the path.
  auto missing = Verify(tmp / "none.zip");
  ASSERT_TRUE(missing.Err);
  EXPECT_EQ(missing.Err->Message(),
            "open " + (tmp / "none.zip").string() + ": no such file or directory");
}

TEST(VerifyArchive, ACorruptedMemberIsAReadErrorAndKeepsTheCountsSoFar) {
  TempDir tmp;
  Package::Good().Write(tmp / "p.zip");
  std::string bytes = testing::ReadText(tmp / "p.zip");
  // The two headers still agree with each other, so only the CRC-32 check made while reading b.txt
  // catches the change.
  test::BreakCrc(bytes, "targets/000002/b.txt");
  testing::WriteText(tmp / "p.zip", bytes);
  auto out = Verify(tmp / "p.zip");
  ASSERT_TRUE(out.Err);
  EXPECT_EQ(out.Err->Message(),
            R"(read archive member "targets/000002/b.txt": zip: checksum error)");
  EXPECT_FALSE(out.Result.Valid);
  // The two entries before b.txt were counted: 18 + 5 bytes.
  EXPECT_EQ(out.Result.Files, 2);
  EXPECT_EQ(out.Result.Bytes, int64_t(sizeof(kReadmeText) - 1 + 5));
  EXPECT_EQ(out.Result.Inventory.Format, kInventoryFormat);
}

TEST(VerifyArchive, ACancelledContextEndsWithItsError) {
  TempDir tmp;
  Package::Good().Write(tmp / "p.zip");
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  // The context is cancelled before the call, so the first look at it ends the run.
  cancel();
  auto out = VerifyArchiveContext(ctx, tmp / "p.zip");
  ASSERT_TRUE(out.Err);
  EXPECT_TRUE(out.Err->Is(base::ErrCanceled()));
  EXPECT_FALSE(out.Result.Valid);
}

TEST(VerifyArchive, ResultIsWrittenAsJson) {
  VerificationResult r;
  r.Valid = true;
  r.Files = 2;
  r.Bytes = 30;
  base::JsonWriter w;
  WriteJson(w, r);
  // A default result still carries the not_verified authenticity and an empty inventory, with the
  // zero time and files as null.
  EXPECT_EQ(w.str(),
            R"({"valid":true,"files":2,"bytes":30,"authenticity":"not_verified",)"
            R"("inventory":{"format":"","productVersion":"","generatedAt":"0001-01-01T00:00:00Z",)"
            R"("assurance":"","files":null}})");
}

}  // namespace
}  // namespace tallyvane::evidence
