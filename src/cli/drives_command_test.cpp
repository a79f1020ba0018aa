// `drives`: the table's columns and type texts, and the program's table and
// JSON of this computer's drives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "cli/cli_test_support.h"
#include "cli/handlers.h"
#include "transfer/drives.h"

namespace tallyvane::cli {
namespace {

// DRIVE padded to six characters plus a separator, then the other headers at their fixed widths.
constexpr const char* kHeader = "DRIVE  LABEL                FS           FREE       SIZE  TYPE\n";

// A ready exFAT drive showing "1.5 KB" free of "64.0 GB"; each case changes only what it tests.
transfer::Drive Ready(std::string root, std::string label, std::string type) {
  transfer::Drive d;
  d.Root = std::move(root);
  d.Label = std::move(label);
  d.FileSystem = "exFAT";
  d.FreeBytes = 1536;
  d.TotalBytes = int64_t{64} << 30;
  d.Type = std::move(type);
  d.Ready = true;
  return d;
}

TEST(DrivesTable, ColumnsAndTypeTexts) {
  transfer::Drive card = Ready("/media/card", "ABCDEFGHIJKLMNOPQRSTU", "removable");
  card.BusType = "sd";
  card.Removable = true;
  card.Model = "Generic SD Reader";
  transfer::Drive usb = Ready("/mnt/u", "Ü-Shuttle", "fixed");
  usb.BusType = "usb";
  usb.Removable = true;
  transfer::Drive root = Ready("/", "", "fixed");
  root.System = true;
  root.FileSystem = "ext4";
  transfer::Drive disc = Ready("/media/dvd", "TWENTY-CHARACTERS-AB", "optical");
  disc.ReadOnly = true;
  disc.FreeBytes = -1;
  transfer::Drive empty;
  empty.Root = "/media/sr1";
  empty.Type = "optical";

  // Here the DRIVE column stays six wide, so a longer root such as "/media/card" or "/mnt/u" is
  // kept whole and shifts its row to the right. The root row's 27 blanks are 5 of padding, a
  // separator, 20 of empty label and a separator, and "Ü-Shuttle" is padded to 20 by characters.
  EXPECT_EQ(printDrives({card, usb, root, disc, empty}),
            std::string(kHeader) +
                "/media/card ABCDEFGH...MNOPQRSTU exFAT      1.5 KB    64.0 GB  removable, sd "
                "(Generic SD Reader)\n"
                "/mnt/u Ü-Shuttle            exFAT      1.5 KB    64.0 GB  fixed, usb, "
                "removable\n"
                "/                           ext4       1.5 KB    64.0 GB  fixed, system drive\n"
                "/media/dvd TWENTY-CHARACTERS-AB exFAT     unknown    64.0 GB  optical, "
                "read-only, cannot be a destination\n"
                // A drive that is not ready: four empty columns.
                "/media/sr1" +
                std::string(1 + 20 + 1 + 6 + 1 + 10 + 1 + 10 + 2, ' ') +
                "optical, not ready (no media?)\n");
  // An empty list prints just the header.
  EXPECT_EQ(printDrives({}), kHeader);
}

class DrivesCommandTest : public CliTest {};

TEST_F(DrivesCommandTest, ListsTheRootFileSystem) {
  auto r = Cli({"drives"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The real table must begin with the fixed header.
  EXPECT_TRUE(r.out.starts_with(kHeader)) << r.out;
  // The root drive's row has "/" followed by 5 pad blanks and the separator.
  EXPECT_NE(r.out.find("\n/      "), std::string::npos) << r.out;
}

TEST_F(DrivesCommandTest, JsonMatchesDf) {
  auto r = Cli({"drives", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("[\n  {\n    \"root\": ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n]\n")) << r.out;
  auto parsed = base::ParseJson(r.out);
  ASSERT_TRUE(parsed.has_value()) << parsed.error().Message();
  ASSERT_TRUE(parsed->is_array());
  const nlohmann::json* root = nullptr;
  for (const auto& d : *parsed) {
    if (d.at("root") == "/") root = &d;
  }
  ASSERT_NE(root, nullptr) << r.out;
  // The size of the root file system as df reports it.
  std::string df = Tool({"/usr/bin/df", "-B1", "--output=size", "/"});
  // Skips df's header line and trims what is left to get the size in bytes.
  std::string size = std::string(base::TrimSpace(df.substr(df.find('\n') + 1)));
  EXPECT_EQ(std::to_string(root->at("totalBytes").get<int64_t>()), size);
  // The root file system is flagged as the system drive.
  EXPECT_EQ(root->at("system"), true);
}

}  // namespace
}  // namespace tallyvane::cli
