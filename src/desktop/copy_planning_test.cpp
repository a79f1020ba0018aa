// Copy planning through the dispatcher, on real folders.
#include "desktop/copy_planning.h"

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "archive/texts.h"
#include "base/testing.h"
#include "desktop/test_support.h"
#include "transfer/preflight.h"

namespace tallyvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::Desk;
using nlohmann::json;

// Creates every missing parent folder before writing, so a test can name a file deep inside a card
// folder that does not exist yet.
void writeFile(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  tallyvane::testing::WriteText(p, content);
}

// An empty plan object is accepted by the preview, which answers with an empty cards list, but
// refused by CheckCopy with the card message.
TEST(CopyPlanning, EmptyPlanPreviewsEmptyAndIsRefused) {
  Desk desk;
  json preview = desk.ok("PreviewFolderNames", {json::object()});
  EXPECT_EQ(preview.dump(), R"({"cards":[]})");
  EXPECT_EQ(desk.fails("CheckCopy", {json::object()}), "add at least one card or folder to copy");
}

// Each call breaks one rule and checks the message for it. Destinations made only of blanks count
// as none. The refused algorithm is quoted back by name. The second card, whose only source is
// spaces, is named by its 1-based position. In the last call, cards that are not a list are
// reported even though no destinations are given at all.
TEST(CopyPlanning, PlanMessagesInOrder) {
  Desk desk;
  fs::path src = desk.sandbox().elsewhere() / "A001";
  writeFile(src / "clip.mov", "x");
  json card = {{"sources", {src.string()}}};
  EXPECT_EQ(desk.fails("CheckCopy", {{{"cards", {card}}, {"destinations", {" ", ""}}}}),
            "choose at least one destination drive or folder");
  EXPECT_EQ(desk.fails("CheckCopy", {{{"cards", {card}},
                                      {"destinations", {desk.sandbox().tmp().string()}},
                                      {"algorithms", {"md4"}}}}),
            "unsupported hash algorithm \"md4\"");
  EXPECT_EQ(desk.fails("CheckCopy", {{{"cards", {card, {{"sources", {"  "}}}}},
                                      {"destinations", {desk.sandbox().tmp().string()}}}}),
            "card 2 has nothing to copy");
  EXPECT_EQ(desk.fails("CheckCopy", {{{"cards", "A001"}}}), "cards must be a list of cards");
}

// The blank entries " " and "" are dropped, so only the real folder remains. The file holds
// "hello", which gives one file and 5 bytes. The card's folder takes the source folder's name,
// A001.
TEST(CopyPlanning, BlankDestinationsCleanToOne) {
  Desk desk;
  fs::path src = desk.sandbox().elsewhere() / "A001";
  writeFile(src / "clip.mov", "hello");
  fs::path dest = desk.sandbox().tmp() / "backup";
  fs::create_directories(dest);
  json plan = {{"cards", {{{"sources", {src.string()}}}}},
               {"destinations", {" ", "", dest.string()}}};
  json check = desk.ok("CheckCopy", {plan});
  // ASSERT rather than EXPECT, so the [0] lookups below do not run on an array of the wrong size.
  ASSERT_EQ(check["destinations"].size(), 1u) << check.dump();
  EXPECT_EQ(check["destinations"][0]["root"], dest.string());
  EXPECT_TRUE(check["ok"].get<bool>()) << check.dump();
  EXPECT_EQ(check["files"], 1);
  EXPECT_EQ(check["bytes"], 5);
  EXPECT_EQ(check["cards"][0]["folders"], json({"A001"}));
  EXPECT_TRUE(check["notes"].is_array());

  // The same plan goes to the preview, which must agree with the check: one folder, A001, new
  // under the single cleaned destination.
  json preview = desk.ok("PreviewFolderNames", {plan});
  json folder = preview["cards"][0]["folders"][0];
  ASSERT_EQ(folder["destinations"].size(), 1u);
  EXPECT_EQ(folder["name"], "A001");
  EXPECT_EQ(folder["destinations"][0]["state"], "new");
  EXPECT_EQ(folder["destinations"][0]["path"], (dest / "A001").string());
}

// The call itself succeeds and only the result's ok flag is false. The cards and notes come back
// empty, so nothing about the cards is reported once a destination is missing.
TEST(CopyPlanning, MissingDestinationStopsTheCheck) {
  Desk desk;
  fs::path src = desk.sandbox().elsewhere() / "A001";
  writeFile(src / "clip.mov", "x");
  fs::path gone = desk.sandbox().tmp() / "unplugged";
  json check = desk.ok("CheckCopy", {{{"cards", {{{"sources", {src.string()}}}}},
                                      {"destinations", {gone.string()}}}});
  EXPECT_FALSE(check["ok"].get<bool>());
  EXPECT_EQ(check["problems"],
            json({gone.string() + " cannot be found. Check that the drive is connected, or "
                                  "choose another folder."}));
  EXPECT_EQ(check["cards"], json::array());
  EXPECT_EQ(check["notes"], json::array());
  // The destination's own problem text must be the same string as the one in the plan-wide
  // problems list.
  EXPECT_FALSE(check["destinations"][0]["writable"].get<bool>());
  EXPECT_EQ(check["destinations"][0]["problem"], check["problems"][0]);
}

// A regular file in place of a folder gets its own text, distinct from the missing-destination
// text above.
TEST(CopyPlanning, FileAsDestinationIsNamedAFile) {
  Desk desk;
  fs::path src = desk.sandbox().elsewhere() / "A001";
  writeFile(src / "clip.mov", "x");
  fs::path file = desk.sandbox().tmp() / "notes.txt";
  writeFile(file, "not a folder");
  json check =
      desk.ok("CheckCopy",
              {{{"cards", {{{"sources", {src.string()}}}}}, {"destinations", {file.string()}}}});
  EXPECT_FALSE(check["ok"].get<bool>());
  EXPECT_EQ(check["problems"],
            json({file.string() + " is a file, not a folder. Choose a folder or drive as the "
                                  "backup destination."}));
  EXPECT_FALSE(check["destinations"][0]["writable"].get<bool>());
  EXPECT_EQ(check["destinations"][0]["problem"], check["problems"][0]);
}

// The folder-name preview gives a destination that cannot hold a folder the
// dry run's own reason, for a card and for a single file alike, and never
// the naming's "no free name" that trying every counter under a file gives.
TEST(CopyPlanning, PreviewGivesTheDryRunsReasonForADestinationThatIsNoFolder) {
  Desk desk;
  fs::path src = desk.sandbox().elsewhere() / "A001";
  writeFile(src / "clip.mov", "x");
  fs::path single = desk.sandbox().elsewhere() / "take.wav";
  writeFile(single, "y");
  fs::path file = desk.sandbox().tmp() / "notes.txt";
  writeFile(file, "not a folder");
  fs::path good = desk.sandbox().tmp() / "good";
  fs::create_directories(good);
  // The cases cover a file, a path below a file (which can never exist), a file next to a usable
  // folder, and two file-based destinations together.
  struct Case {
    std::string what;
    std::vector<std::string> destinations;
  };
  const std::vector<Case> cases = {
      {"a file", {file.string()}},
      {"a path under a file", {(file / "sub").string()}},
      {"a file beside a folder", {good.string(), file.string()}},
      {"two files", {file.string(), (file / "sub").string()}},
  };
  for (const Case& c : cases) {
    // Labels any failure inside this iteration with the case's name.
    SCOPED_TRACE(c.what);
    json plan = {{"cards", {{{"sources", {src.string(), single.string()}}}}},
                 {"destinations", c.destinations}};
    json check = desk.ok("CheckCopy", {plan});
    ASSERT_FALSE(check["ok"].get<bool>()) << check.dump();
    // The expected reason is every problem of the check joined by single spaces. Each folder in
    // the preview must carry exactly that joined text.
    std::string reason;
    for (const json& p : check["problems"])
      reason += (reason.empty() ? "" : " ") + p.get<std::string>();
    json preview = desk.ok("PreviewFolderNames", {plan});
    // Two folders, because the card has two sources: the folder A001 and the single file take.wav.
    ASSERT_EQ(preview["cards"][0]["folders"].size(), 2u) << preview.dump();
    for (const json& f : preview["cards"][0]["folders"]) {
      // value("error", "") yields "" when the key is absent, so a folder with no error fails
      // against a non-empty reason.
      EXPECT_EQ(f.value("error", ""), reason) << f.dump();
      // No destination entries may sit beside the error.
      EXPECT_FALSE(f.contains("destinations") && !f["destinations"].empty()) << f.dump();
    }
  }
  // A drive that is not plugged in yet still gets its name; the dry run is
  // what says it cannot be found.
  json plan = {{"cards", {{{"sources", {src.string()}}}}},
               {"destinations", {(desk.sandbox().tmp() / "unplugged").string()}}};
  json f = desk.ok("PreviewFolderNames", {plan})["cards"][0]["folders"][0];
  // Here an absent error and an empty one both pass, since value supplies "".
  EXPECT_EQ(f.value("error", ""), "") << f.dump();
  EXPECT_EQ(f["destinations"][0]["state"], "new");
}

TEST(CopyPlanning, SameDriveTogetherNeedFromTheVolumesFigures) {
  // Two destinations on one device: their needs add up against one free
  // figure. The preflight's figures are given, so the texts are exact.
  Engines engines;
  // A fixed preflight replaces the real one. Every destination reports the volume root "/vol", 100
  // GB free, 200 GB total and 60 GB needed, whatever the request holds.
  engines.preflight = [](const base::Context&, const transfer::Request& r) {
    transfer::PreflightReport report;
    report.Files = 1;
    report.Bytes = 60000000000;
    for (const std::string& d : r.Destinations) {
      transfer::DestinationSpace s;
      s.Root = d;
      s.VolumeRoot = "/vol";
      s.FreeBytes = 100000000000;
      s.TotalBytes = 200000000000;
      s.NeededBytes = 60000000000;
      s.Writable = true;
      report.Destinations.push_back(s);
    }
    return base::Result<transfer::PreflightReport>(report);
  };
  // The desk runs with these engines, so CheckCopy sees the fixed figures instead of the real
  // disk.
  Desk desk(true, {}, std::move(engines));
  fs::path src = desk.sandbox().elsewhere() / "A001";
  writeFile(src / "clip.mov", "x");
  fs::path backup = desk.sandbox().tmp() / "Backup";
  fs::path mirror = desk.sandbox().tmp() / "Mirror";
  fs::create_directories(backup);
  fs::create_directories(mirror);
  json plan = {{"cards", {{{"sources", {src.string()}}}}},
               {"destinations", {backup.string(), mirror.string()}}};
  json check = desk.ok("CheckCopy", {plan});
  // Worked figures: two destinations at 60 GB each make 120 GB against the 100 GB free on /vol, so
  // 20 GB short. The message names the volume root and both destination paths.
  std::string text = "Not enough room on /vol: " + backup.string() + " and " + mirror.string() +
                     " are on the same drive and together need 120.0 GB for the copy, but only "
                     "100.0 GB is free. Free up 20.0 GB or choose another drive.";
  EXPECT_EQ(check["problems"], json({text})) << check.dump(2);
  EXPECT_FALSE(check["ok"].get<bool>());
  // Both destinations share the volume's shortfall of 20000000000 bytes and carry the same problem
  // text.
  for (const json& d : check["destinations"]) {
    EXPECT_EQ(d["shortBytes"], 20000000000);
    EXPECT_EQ(d["problem"], text);
  }

  // Two cards, one destination: the one-destination form with the plural.
  plan["cards"].push_back({{"sources", {src.string()}}});
  // With one destination, the text names the destination instead of the volume root and counts the
  // cards. Each card's request gets 60 GB from the fixed preflight, and two cards make 120 GB.
  plan["destinations"] = {backup.string()};
  check = desk.ok("CheckCopy", {plan});
  EXPECT_EQ(check["problems"],
            json({"Not enough room on " + backup.string() +
                  ": these 2 cards need 120.0 GB but only 100.0 GB is free. Free up 20.0 GB or "
                  "choose another drive."}));
}

TEST(CopyPlanning, SameDriveTogetherNeedOnASmallTmpfs) {
  // Mounting needs root, so the test is skipped for other users, and also when the system refuses
  // the mount.
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root; skipped";
  Desk desk;
  fs::path mnt = desk.sandbox().tmp() / "small";
  fs::create_directories(mnt);
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "this system refuses to mount a tmpfs here; skipped";
  }
  // The destructor detaches the mount when the test's scope ends, including when an ASSERT returns
  // early.
  struct Unmount {
    fs::path p;
    ~Unmount() { umount2(p.c_str(), MNT_DETACH); }
  } unmount{mnt};
  fs::create_directories(mnt / "a");
  fs::create_directories(mnt / "b");
  fs::path src = desk.sandbox().elsewhere() / "A001";
  // A 700 KiB file fits the 1 MiB tmpfs once, but not twice, so only the combined need of the two
  // destinations can fail.
  writeFile(src / "clip.mov", std::string(700 * 1024, 'x'));
  json check = desk.ok("CheckCopy", {{{"cards", {{{"sources", {src.string()}}}}},
                                      {"destinations", {(mnt / "a").string(), (mnt / "b").string()}}}});
  ASSERT_FALSE(check["ok"].get<bool>()) << check.dump(2);
  json d = check["destinations"][0];
  // The expected text is built from the figures the check reports, because a tmpfs's exact free
  // space depends on the system.
  int64_t need = d["neededBytes"].get<int64_t>() + check["destinations"][1]["neededBytes"].get<int64_t>();
  int64_t free = d["freeBytes"];
  std::string text = "Not enough room on " + d["volumeRoot"].get<std::string>() + ": " +
                     (mnt / "a").string() + " and " + (mnt / "b").string() +
                      " are on the same drive and together need " + archive::formatBytes(need) +
                     " for the copy, but only " + archive::formatBytes(free) +
                     " is free. Free up " + archive::formatBytes(need - free) +
                     " or choose another drive.";
  // The test only requires this text to be among the problems, so other problems may be listed
  // beside it.
  EXPECT_NE(std::find(check["problems"].begin(), check["problems"].end(), json(text)),
            check["problems"].end())
      << check.dump(2);
  EXPECT_EQ(d["shortBytes"], need - free);
}

TEST(CopyPlanning, CardLabels) {
  struct Case {
    std::string name, reel, card;
    std::vector<std::string> sources;
    std::string want;
  };
  // The order shown is: trimmed name, then card, then reel, then the base name of a non-blank
  // source, then "Card". For example, name "" with reel R001 and card C9 gives C9. A trailing "/"
  // or "/." is dropped before taking the base name, and "/" stays "/".
  std::vector<Case> cases = {
      {"  A001 ", "R001", "C1", {"/x"}, "A001"},
      {" ", "R001", "", {"/x"}, "R001"},
      {"", "R001", "C9", {"/x"}, "C9"},
      {"", "", "", {" ", "/"}, "/"},
      {"", "", "", {"/media/op/CARD_07/"}, "CARD_07"},
      {"", "", "", {"relative/dir/."}, "dir"},
      {"", "", "", {" ", ""}, "Card"},
  };
  for (const Case& c : cases) {
    // Failures are labelled with the last source to tell the cases apart.
    EXPECT_EQ(cardLabel(c.name, c.sources, c.reel, c.card), c.want) << c.sources.back();
  }
}

// The two cards come from different day folders that share the base name A002_CARD. The first card
// is named "First", but its folder is still called A002_CARD.
TEST(CopyPlanning, SecondCardWithTheSameNameIsRenamedInTheQueue) {
  Desk desk;
  fs::path one = desk.sandbox().elsewhere() / "day1" / "A002_CARD";
  fs::path two = desk.sandbox().elsewhere() / "day2" / "A002_CARD";
  writeFile(one / "a.mov", "1");
  writeFile(two / "b.mov", "2");
  fs::path d1 = desk.sandbox().tmp() / "d1";
  fs::path d2 = desk.sandbox().tmp() / "d2";
  fs::create_directories(d1);
  fs::create_directories(d2);
  json preview = desk.ok(
      "PreviewFolderNames",
      {{{"cards", {{{"name", "First"}, {"sources", {one.string()}}}, {{"sources", {two.string()}}}}},
        {"destinations", {d1.string(), d2.string()}}}});
  json first = preview["cards"][0]["folders"][0];
  json second = preview["cards"][1]["folders"][0];
  // The unnamed second card is labelled by its source folder.
  EXPECT_EQ(preview["cards"][1]["name"], "A002_CARD");
  EXPECT_EQ(first["destinations"][0]["state"], "new");
  // Every destination of the second card is marked renamed, with a note that names the earlier
  // card by its label.
  for (const json& d : second["destinations"]) {
    EXPECT_EQ(d["state"], "renamed");
    EXPECT_EQ(d["note"], "First in this queue also gets the name A002_CARD. Cards are copied one "
                         "after another, so this one gets the next free name when its turn comes.");
  }
}

// d1 already holds a folder named A002_CARD with a different file, while d2 is empty.
TEST(CopyPlanning, FailOnConflictMarksTheTakenDestination) {
  Desk desk;
  fs::path src = desk.sandbox().elsewhere() / "A002_CARD";
  writeFile(src / "clip.mov", "new");
  fs::path d1 = desk.sandbox().tmp() / "d1";
  fs::path d2 = desk.sandbox().tmp() / "d2";
  writeFile(d1 / "A002_CARD" / "other.mov", "someone else's");
  fs::create_directories(d2);
  // A trailing separator names the same destination as the engine's clean path.
  json preview = desk.ok("PreviewFolderNames",
                         {{{"cards", {{{"sources", {src.string()}}}}},
                           {"destinations", {d1.string() + "/", d2.string()}},
                           {"naming", {{"failOnConflict", true}}}}});
  json f = preview["cards"][0]["folders"][0];
  // The conflict text names d1 without the trailing slash it was given.
  EXPECT_EQ(f["conflict"],
            "A folder named A002_CARD is already on " + d1.string() +
                " and holds other files. Tallyvane never mixes two cards in one folder, so this "
                "copy would stop. Change the reel or card name, or the naming.");
  // Only d1 is marked taken; d2 stays new.
  EXPECT_EQ(f["destinations"][0]["state"], "taken");
  EXPECT_EQ(f["destinations"][0]["note"], "A folder with this name already holds other files.");
  EXPECT_EQ(f["destinations"][1]["state"], "new");

  // Without fail-on-conflict the next free name is taken everywhere.
  preview = desk.ok("PreviewFolderNames", {{{"cards", {{{"sources", {src.string()}}}}},
                                            {"destinations", {d1.string(), d2.string()}}}});
  f = preview["cards"][0]["folders"][0];
  // The counter starts at _02, and the name taken on d1 moves the card to A002_CARD_02 on d2 as
  // well, with a note that says why.
  EXPECT_EQ(f["wanted"], "A002_CARD");
  EXPECT_EQ(f["name"], "A002_CARD_02");
  EXPECT_EQ(f["destinations"][0]["note"],
            "A folder named A002_CARD is already here with other files, so this card goes into "
            "A002_CARD_02.");
  EXPECT_EQ(f["destinations"][1]["note"],
            "A002_CARD is taken on another destination, so this card goes into A002_CARD_02 on "
            "every destination.");
}

TEST(CopyPlanning, PreviewReportsUnreadableSourcesAndFiles) {
  Desk desk;
  fs::path file = desk.sandbox().elsewhere() / "clip.mov";
  writeFile(file, "x");
  fs::path dest = desk.sandbox().tmp() / "d";
  writeFile(dest / "clip.mov", "y");
  // One card has two sources: an existing single file and a path that was never created. Each
  // source gets its own folder entry in the order given.
  json preview = desk.ok(
      "PreviewFolderNames",
      {{{"cards", {{{"sources", {file.string(), (desk.sandbox().elsewhere() / "gone").string()}}}}},
        {"destinations", {dest.string()}}}});
  json f = preview["cards"][0]["folders"][0];
  EXPECT_TRUE(f["singleFile"].get<bool>());
  // The destination already holds a clip.mov, so the single file's target is reported as existing.
  EXPECT_EQ(f["destinations"][0]["state"], "exists");
  json g = preview["cards"][0]["folders"][1];
  // The unreadable source gets an error with a fixed prefix and no destination entries.
  EXPECT_TRUE(g["error"].get<std::string>().starts_with("This card or folder cannot be read: "))
      << g.dump();
  EXPECT_FALSE(g.contains("destinations") && !g["destinations"].empty());
}

TEST(CopyPlanning, DriveNotes) {
  std::vector<transfer::Drive> drives(5);
  std::optional<std::string> failure;
  Engines engines;
  // The drive list and the failure flag are captured by reference, so changes made after the Desk
  // is built still reach ListDrives.
  engines.driveList = [&]() -> base::Result<std::vector<transfer::Drive>> {
    if (failure) return base::Fail(*failure);
    return drives;
  };
  Desk desk(true, {}, std::move(engines));
  drives[0].Root = "/media/disc";
  drives[0].Type = "optical";
  drives[0].Ready = true;
  drives[1].Root = "/media/locked";
  drives[1].ReadOnly = true;
  drives[1].Ready = true;
  drives[1].FreeBytes = 10;
  drives[2].Root = desk.sandbox().tmp().string() + "/not-ready-drive-that-is-absent";
  drives[2].Ready = false;
  drives[3].Root = "/";
  drives[3].Ready = true;
  drives[3].FreeBytes = 100;
  drives[4].Root = "/media/full";
  drives[4].Ready = true;
  drives[4].FreeBytes = 0;
  drives[4].System = true;
  json list = desk.ok("ListDrives");
  ASSERT_EQ(list.size(), 5u);
  // Outcomes shown here: an optical drive and a read-only drive are not offered. A drive with no
  // free space gets that note ahead of the system note while still being marked system. The
  // not-ready drive is only counted in the size of 5.
  EXPECT_EQ(list[0]["destinationNote"],
            "Disc drive: copies cannot be written to it, so it is not offered as a backup.");
  EXPECT_TRUE(list[0]["notDestination"].get<bool>());
  EXPECT_EQ(list[1]["destinationNote"], "This drive is read-only, so it is not offered as a backup.");
  EXPECT_TRUE(list[1]["notDestination"].get<bool>());
  EXPECT_EQ(list[4]["destinationNote"],
            "This drive has no free space, so it is not offered as a backup.");
  EXPECT_TRUE(list[4]["system"].get<bool>());
  // Root "/" is marked system and gets the system note even though its System field was never set.
  // It is still offered, since notDestination is absent.
  EXPECT_EQ(list[3]["destinationNote"], std::string(kSystemDriveNote));
  EXPECT_FALSE(list[3].contains("notDestination"));
  EXPECT_TRUE(list[3]["system"].get<bool>());
  EXPECT_EQ(std::string(kSystemDriveNote).substr(0, 33), "This is the drive Linux runs from");

  failure = "mount table unreadable";
  // The drive-list error comes back to the caller word for word.
  EXPECT_EQ(desk.fails("ListDrives"), "mount table unreadable");
}

TEST(CopyPlanning, NamingPresetsInOrder) {
  Desk desk;
  // Exactly four presets, in this fixed order.
  json presets = desk.ok("NamingPresets");
  ASSERT_EQ(presets.size(), 4u);
  std::vector<std::string> names;
  for (const json& p : presets) names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"label", "date_label", "date_reel_card",
                                             "date_label_counter"}));
}

}  // namespace
}  // namespace tallyvane::desktop
