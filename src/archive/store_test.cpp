/*
 * Exercises the archive Store against a temporary store folder and a small watched folder. It
 * covers opening and its permission and link checks, adding folders and the settings, baseline and
 * history files an add leaves, look-ups by id and by name, settings changes and their records,
 * rebuilds, and removal under the check lock. It also covers clearing what killed adds, checks and
 * writers leave behind. Each fixture test gets a fresh store with a pinned clock and a watched
 * folder holding one file. Locks are real file locks, taken through the Store or with acquire on a
 * lock file so another holder can be played.
 */
#include "archive/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "archive/status.h"
#include "archive/test_support.h"
#include "base/testing.h"
#include "platform/fs.h"
#include "safeio/tempfile.h"

namespace tallyvane::archive {
namespace {

namespace fs = std::filesystem;

using testsupport::At;

// Opens a store with a fixed actor, channel and clock so written settings and records can be
// compared as literal text; the half second in the pinned time must survive into "createdAt". A
// failed open is reported as a test failure.
Store OpenStore(const fs::path& dir) {
  auto s = Store::Open(dir.string(), {.By = "ann", .Via = "command line",
                                      .Now = [] { return At("2024-05-01T10:00:00.5Z"); }});
  EXPECT_TRUE(s) << s.error().Message();
  return std::move(*s);
}

// Keeps the permission bits including setuid, setgid and sticky (07777) but drops the file type,
// so a directory made 0700 compares equal to 0700u.
uint32_t Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Empty text on success, the error's message otherwise, so one EXPECT_EQ checks both that a call
// failed and why.
template <class T>
std::string Msg(const base::Result<T>& r) {
  return r ? "" : r.error().Message();
}

// Members initialize in declaration order: tmp comes first because storeDir, root and the store
// are all derived from it. The store sits inside a "data" folder so a test can watch the store's
// parent.
struct StoreTest : ::testing::Test {
  testing::TempDir tmp;
  fs::path storeDir = tmp / "data/archive";
  fs::path root = tmp / "footage";
  Store store = OpenStore(storeDir);

  // Every fixture test starts with one watched file of 5 bytes, which is why a fresh baseline
  // reports 1 file and 5 bytes.
  StoreTest() { testing::WriteText(root / "a.mov", "hello"); }

  // Adds a folder over the current root; tests reassign root before adding a second folder,
  // because a root may be watched only once. An absent exclude takes the defaults, an empty vector
  // means none. On failure it returns an empty result, so callers see an empty ID.
  BuildResult Add(const std::string& name, std::optional<std::vector<std::string>> exclude = {}) {
    FolderSpec wanted;
    wanted.Name = name;
    wanted.Root = root.string();
    wanted.Exclude = std::move(exclude);
    auto r = store.AddFolder(base::Context::Background(), wanted);
    EXPECT_TRUE(r) << r.error().Message();
    return r ? *r : BuildResult{};
  }
};

// A blank data folder is refused before anything is made. The umask is cleared around the open so
// the 0700 modes show the store sets them itself rather than taking them from the process mask.
// The store folder, its missing parent "x" and its "folders" folder are all created.
TEST(StoreOpen, RefusesABlankFolderAndCreatesItsFolders) {
  EXPECT_EQ(Msg(Store::Open("  ")), "no data folder given");
  testing::TempDir tmp;
  mode_t old = umask(0);
  auto s = Store::Open((tmp / "x/archive").string());
  umask(old);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Dir(), (tmp / "x/archive").string());
  EXPECT_EQ(Mode(tmp / "x/archive/folders"), 0700u);
  EXPECT_EQ(Mode(tmp / "x/archive"), 0700u);
}

// This notifier always fails, and nothing here reacts to that failure. A skipped check
// (NotAvailable) notifies only when NotifySkipped is set: the quiet store calls nothing, the loud
// one calls once with a body that capitalizes the reason and says when the check will run. All
// three stores share one folder, which Open allows.
TEST(StoreNotify, CallsTheNotifierWhenANoticeIsDue) {
  testing::TempDir tmp;
  std::vector<std::string> shown;
  Notifier notify = [&](const std::string& title, const std::string& body) -> base::Status {
    shown.push_back(title + " | " + body);
    return base::Fail("no session bus");
  };
  CheckSummary skipped;
  skipped.FolderName = "A";
  skipped.Verdict = Verdict::NotAvailable;
  skipped.Reason = "drive /media/ann/A is not connected";
  auto quiet = Store::Open((tmp / "s").string(), {.Notify = notify}).value();
  quiet.notifyCheck(skipped);
  EXPECT_TRUE(shown.empty());
  auto loud = Store::Open((tmp / "s").string(), {.Notify = notify, .NotifySkipped = true}).value();
  loud.notifyCheck(skipped);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Archive check of \"A\" skipped | Drive /media/ann/A is not connected. It "
                       "will be checked when it is connected."}));
  // Opened without options, the store has no notifier; notifyCheck must just return.
  Store::Open((tmp / "s").string()).value().notifyCheck(skipped);  // no notifier: nothing
}

// The umask is cleared so the 0700 directory and 0600 file modes show the store sets them. The
// name is given with surrounding blanks and must be stored trimmed; the id is newID's 16 hex
// digits.
TEST_F(StoreTest, AddWritesFolderJsonBaselineAndHistory) {
  mode_t old = umask(0);
  BuildResult r = Add("  Masters  ");
  umask(old);
  const std::string id = r.Folder.ID;
  ASSERT_EQ(id.size(), 16u);
  const fs::path dir = storeDir / "folders" / id;
  EXPECT_EQ(Mode(dir), 0700u);
  EXPECT_EQ(Mode(dir / "folder.json"), 0600u);
  EXPECT_EQ(Mode(dir / "baseline.jsonl"), 0600u);
  // The settings are pretty-printed with a two-space indent in a fixed key order. The default
  // algorithm and the 13 default exclusions are filled in, in order, and the empty schedule is
  // written as {}. Applied, still 0, is left out, and createdAt comes from the pinned clock.
  EXPECT_EQ(testing::ReadText(dir / "folder.json"),
            "{\n"
            "  \"id\": \"" + id + "\",\n"
            "  \"name\": \"Masters\",\n"
            "  \"root\": \"" + root.string() + "\",\n"
            "  \"algorithm\": \"xxh64\",\n"
            "  \"exclude\": [\n"
            "    \"Thumbs.db\",\n    \"ehthumbs.db\",\n    \"desktop.ini\",\n    \".DS_Store\",\n"
            "    \"._*\",\n    \".Spotlight-V100\",\n    \".Trashes\",\n    \".fseventsd\",\n"
            "    \".TemporaryItems\",\n    \"$RECYCLE.BIN\",\n    \"System Volume Information\",\n"
            "    \"ascmhl\",\n    \"*.tallyvane-partial\"\n"
            "  ],\n"
            "  \"schedule\": {},\n"
            "  \"source\": \"disk\",\n"
            "  \"createdAt\": \"2024-05-01T10:00:00.5Z\",\n"
            "  \"version\": 1\n"
            "}");
  EXPECT_EQ(r.Files, 1);
  EXPECT_EQ(r.Bytes, 5);
  EXPECT_EQ(r.Message, "Baseline of 1 file (5 bytes) hashed from the files on disk.");
  // History is looked up by the name in another letter case, and n of 0 returns every record. An
  // add writes exactly one record, baseline_created, carrying the build's message and the store's
  // actor and channel.
  auto h = store.History("masters", 0);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->records.size(), 1u);
  EXPECT_EQ(h->records[0].Kind, RecordKind::BaselineCreated);
  EXPECT_EQ(h->records[0].Note, r.Message);
  EXPECT_EQ(h->records[0].By, "ann");
  EXPECT_EQ(h->records[0].Via, "command line");
  // Both the folder's check lock and the store-wide registry lock exist after an add, yet neither
  // holds any text.
  EXPECT_EQ(testing::ReadText(dir / "check.lock"), "");
  EXPECT_EQ(testing::ReadText(storeDir / "registry.lock"), "");
}

// Three ways to give exclusions: absent takes DefaultExclusions, an empty list is kept as no
// exclusions and written as an empty array, and an invalid glob refuses the add. The second folder
// watches another root, since the first root is already taken.
TEST_F(StoreTest, ExclusionListsAbsentEmptyAndBad) {
  EXPECT_EQ(Add("one").Folder.Exclude, DefaultExclusions());
  testing::WriteText(tmp / "other/x", "x");
  root = tmp / "other";
  BuildResult r = Add("two", std::vector<std::string>{});
  EXPECT_EQ(r.Folder.Exclude, std::vector<std::string>{});
  EXPECT_NE(testing::ReadText(storeDir / "folders" / r.Folder.ID / "folder.json")
                .find("\"exclude\": [],"),
            std::string::npos);
  // Positional FolderSpec fields: name, root, an empty algorithm (the default), then the
  // exclusions.
  FolderSpec bad{"three", (tmp / "other").string(), "", std::vector<std::string>{"[a"}};
  EXPECT_EQ(Msg(store.AddFolder(base::Context::Background(), bad)),
            "exclusion \"[a\" is not a valid pattern");
}

// Each case fails in AddFolder and is judged only by its message. Since none of them stores a
// folder, the closing add of the same root still succeeds. The names range from blank to 121
// characters, one past the 120 accepted at the end. The roots refused are blank, missing, a plain
// file, and the store folder itself or a folder inside it.
TEST_F(StoreTest, SpecRefusals) {
  struct Case {
    FolderSpec wanted;
    std::string want;
  } cases[] = {
      {{"   ", root.string()}, "give the watched folder a name"},
      {{std::string(121, 'n'), root.string()}, "the name is too long"},
      {{"x", "  "}, "choose the folder to watch"},
      {{"x", root.string(), "crc32"}, "unsupported hash algorithm \"crc32\""},
      {{"x", root.string(), "", {}, false, {"weekly"}},
       "a schedule runs every day, week or month, not \"weekly\""},
      {{"x", (tmp / "missing").string()},
       "The folder " + (tmp / "missing").string() +
           " is not there (the drive may be mounted somewhere else now, or the folder was "
           "renamed)"},
      {{"x", (root / "a.mov").string()}, (root / "a.mov").string() + " is not a folder"},
      {{"x", storeDir.string()}, "Tallyvane's own data folder cannot be watched"},
      {{"x", (storeDir / "folders").string()}, "Tallyvane's own data folder cannot be watched"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Msg(store.AddFolder(base::Context::Background(), c.wanted)), c.want) << c.wanted.Name;
  }
  auto ok = store.AddFolder(base::Context::Background(), {std::string(120, 'n'), root.string()});
  EXPECT_TRUE(ok) << Msg(ok);
}

// Containment is judged by path components, not by string prefix: "archive-old" begins with the
// store's path yet lies beside it, so it is accepted. A link that resolves into the store is
// refused like the real path. The store's parent may be watched because its walk skips the store,
// so only archive-old/x is counted.
TEST_F(StoreTest, RootsInsideTheStoreAreRefusedByComponentsAndThroughLinks) {
  fs::create_directories(storeDir.string() + "-old");
  testing::WriteText(storeDir.string() + "-old/x", "x");
  auto beside = store.AddFolder(base::Context::Background(), {"beside", storeDir.string() + "-old"});
  EXPECT_TRUE(beside) << Msg(beside);
  fs::create_directory_symlink(storeDir / "folders", tmp / "sneaky");
  EXPECT_EQ(Msg(store.AddFolder(base::Context::Background(), {"sneaky", (tmp / "sneaky").string()})),
            "Tallyvane's own data folder cannot be watched");
  // The store's parent is fine; the walk leaves the store out.
  auto parent = store.AddFolder(base::Context::Background(), {"parent", (tmp / "data").string()});
  ASSERT_TRUE(parent) << Msg(parent);
  EXPECT_EQ(parent->Files, 1);  // archive-old/x; nothing of the store
}

// Names collide ignoring case and give ErrNameTaken quoting the name as typed. Roots are compared
// after a trailing slash is dropped but byte for byte otherwise. So on a case-sensitive file
// system FOOTAGE beside footage is a separate folder.
TEST_F(StoreTest, NamesAreUniqueIgnoringCaseRootsByTheirBytes) {
  Add("Masters");
  fs::create_directories(tmp / "x");
  auto taken = store.AddFolder(base::Context::Background(), {"masters", (tmp / "x").string()});
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().Is(ErrNameTaken()));
  EXPECT_EQ(taken.error().Message(),
            "a watched folder with that name already exists: \"masters\"");
  EXPECT_EQ(Msg(store.AddFolder(base::Context::Background(), {"Other", root.string() + "/"})),
            root.string() + " is already watched as \"Masters\"");
  // On Linux a root that differs only in letter case is another folder.
  fs::path upper = tmp / "FOOTAGE";
  testing::WriteText(upper / "b.mov", "x");
  auto twin = store.AddFolder(base::Context::Background(), {"Twin", upper.string()});
  EXPECT_TRUE(twin) << Msg(twin);
}

// A context cancelled before the add makes the build fail with ErrCanceled, worded by buildError.
// The folders directory stays empty: no settings and no directory of the half-made folder remain.
TEST_F(StoreTest, CancelledAddLeavesNothingBehind) {
  auto [ctx, cancel] = base::Context::Background().WithCancel();
  cancel();
  auto r = store.AddFolder(ctx, {"x", root.string()});
  EXPECT_EQ(Msg(r), "building the baseline was cancelled; nothing was saved: context canceled");
  EXPECT_TRUE(r.error().Is(base::ErrCanceled()));
  EXPECT_TRUE(fs::is_empty(storeDir / "folders"));
}

// Look-up tries the exact id first, then the trimmed name ignoring case. An id in upper case
// matches neither, since ids compare byte for byte, so it gives ErrNoFolder quoting the text as
// given.
TEST_F(StoreTest, FindingFolders) {
  BuildResult a = Add("Masters");
  auto byId = store.Folder(a.Folder.ID);
  ASSERT_TRUE(byId);
  EXPECT_EQ(byId->Name, "Masters");
  EXPECT_EQ(store.Folder("  mASTERS ").value().ID, a.Folder.ID);
  std::string upper = a.Folder.ID;
  for (auto& c : upper) c = static_cast<char>(toupper(c));
  auto none = store.Folder(upper);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(ErrNoFolder()));
  EXPECT_EQ(none.error().Message(), "no watched folder by that name: \"" + upper + "\"");

  // A folder named like another's id is found by the id first.
  testing::WriteText(tmp / "second/x", "x");
  root = tmp / "second";
  BuildResult b = Add(a.Folder.ID);
  EXPECT_EQ(store.Folder(a.Folder.ID).value().ID, a.Folder.ID);
  EXPECT_EQ(store.Folder(b.Folder.ID).value().ID, b.Folder.ID);
}

// A directory without folder.json is neither listed nor warned about. Settings from another
// version, with an id not matching their directory, without a root, or that are not JSON each give
// one warning. Three of the four share the "another version" wording; the unparseable one is only
// counted. A warned folder cannot be found by name.
TEST_F(StoreTest, ForeignAndDamagedSettingsAreWarnings) {
  BuildResult a = Add("Masters");
  const fs::path dir = storeDir / "folders";
  fs::create_directories(dir / "0000000000000000");  // no folder.json: silent
  auto foreign = [&](const std::string& id, const std::string& json) {
    testing::WriteText(dir / id / "folder.json", json);
  };
  foreign("1111111111111111", R"({"id":"1111111111111111","name":"v2","root":"/x","version":2})");
  foreign("2222222222222222", R"({"id":"other","name":"wrong id","root":"/x","version":1})");
  foreign("3333333333333333", R"({"id":"3333333333333333","name":"no root","version":1})");
  foreign("4444444444444444", "{not json");
  auto list = store.Folders();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->folders.size(), 1u);
  EXPECT_EQ(list->folders[0].ID, a.Folder.ID);
  ASSERT_EQ(list->warnings.size(), 4u);
  for (const char* id : {"1111111111111111", "2222222222222222", "3333333333333333"}) {
    EXPECT_NE(std::find(list->warnings.begin(), list->warnings.end(),
                        std::string("the settings of watched folder ") + id +
                            " are from another version of Tallyvane and were ignored"),
              list->warnings.end())
        << id;
  }
  EXPECT_FALSE(store.Folder("v2"));
}

// Settings naming a source of the baseline no version writes are damaged:
// the folder is listed as a warning, never built or checked as if from disk.
TEST_F(StoreTest, AnUnknownSourceIsDamagedSettings) {
  BuildResult a = Add("Masters");
  const fs::path file = storeDir / "folders" / a.Folder.ID / "folder.json";
  std::string text = testing::ReadText(file);
  // The source is swapped in the file's own text so everything else stays valid. The unknown
  // source value is the only fault, and the warning carries the decoder's message.
  const std::string disk = R"("source": "disk")";
  ASSERT_NE(text.find(disk), std::string::npos) << text;
  text.replace(text.find(disk), disk.size(), R"("source": "tape")");
  testing::WriteText(file, text);
  auto list = store.Folders();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->folders.empty());
  EXPECT_EQ(list->warnings,
            std::vector<std::string>{"the settings of watched folder " + a.Folder.ID +
                                     " cannot be read: json: field \"source\" of Folder is not a "
                                     "known source of a baseline: \"tape\""});
  EXPECT_FALSE(store.Folder(a.Folder.ID));
}

// Each case spoils a fresh store path in a different way before Open. The refusal is matched by
// its ending because its start names the path. Afterwards "elsewhere" must still be empty, showing
// nothing was created through a link Open refused.
TEST(StoreOpen, RefusesFoldersItDoesNotOwnOrThatOthersMayWriteOrThatAreLinks) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& store, const fs::path& elsewhere)> spoil;
    std::string want;  // the end of the refusal
  };
  const Case cases[] = {
      {"store is a link",
       [](const fs::path& s, const fs::path& e) { fs::create_symlink(e, s); },
       " is a symbolic link; Tallyvane never follows a link in place of a folder of its own"},
      {"folders is a link",
       [](const fs::path& s, const fs::path& e) {
         fs::create_directories(s);
         fs::create_directory_symlink(e, s / "folders");
       },
       " is a symbolic link; Tallyvane never follows a link in place of a folder of its own"},
      {"store writable by all",
       [](const fs::path& s, const fs::path&) {
         fs::create_directories(s / "folders");
         chmod(s.c_str(), 0777);
       },
       " may be changed by other users; Tallyvane keeps its state only in folders no one else "
       "can write"},
      {"folders writable by the group",
       [](const fs::path& s, const fs::path&) {
         fs::create_directories(s / "folders");
         chmod((s / "folders").c_str(), 0770);
       },
       " may be changed by other users; Tallyvane keeps its state only in folders no one else "
       "can write"},
      {"store of another user",
       [](const fs::path& s, const fs::path&) {
         fs::create_directories(s / "folders");
         // A chown that fails is reported as a failure rather than letting the case pass without
         // testing anything.
         if (chown(s.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "cannot give a folder away";
       },
       " belongs to another user; Tallyvane keeps its state only in folders of its own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir tmp;
    fs::create_directories(tmp / "elsewhere");
    // Giving a folder to another owner needs root, so that case is skipped for other users before
    // spoil creates anything.
    if (geteuid() != 0 && std::string(c.name) == "store of another user") continue;
    c.spoil(tmp / "archive", tmp / "elsewhere");
    auto s = Store::Open((tmp / "archive").string());
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().Message().ends_with(c.want)) << s.error().Message();
    EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));  // nothing was made through a link
  }
}

TEST_F(StoreTest, AWatchedFolderOrItsChecksReplacedByALinkIsNeverFollowed) {
  BuildResult a = Add("Masters");
  const fs::path dir = storeDir / "folders" / a.Folder.ID;
  testing::WriteText(root / "b.mov", "new file");  // the check will have a finding
  fs::create_directories(tmp / "elsewhere");
  // The folder's checks directory is replaced by a link, so the check fails when it writes its
  // findings. Its error names the link, and nothing lands in the link's target.
  fs::create_directory_symlink(tmp / "elsewhere", dir / "checks");
  auto [s, err] = store.Check(base::Context::Background(), a.Folder.ID);
  ASSERT_TRUE(err);
  EXPECT_NE(err->Message().find("is a symbolic link"), std::string::npos) << err->Message();
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));

  // The whole folder moved away and a link put in its place: neither the
  // listing nor a look-up by id reads through it.
  fs::remove(dir / "checks");
  // The link is removed first so the real folder can be moved aside; a link to it is then put at
  // the folder's path.
  fs::rename(dir, tmp / "moved");
  fs::create_directory_symlink(tmp / "moved", dir);
  auto list = store.Folders();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->folders.empty());
  EXPECT_FALSE(store.Folder(a.Folder.ID));
  fs::remove(dir);

  // A folder others may write is listed as a warning and not used.
  fs::rename(tmp / "moved", dir);
  // The folder is moved back but made writable by all users.
  chmod(dir.c_str(), 0777);
  list = store.Folders();
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->folders.empty());
  ASSERT_EQ(list->warnings.size(), 1u);
  EXPECT_NE(list->warnings[0].find("may be changed by other users"), std::string::npos);
  EXPECT_FALSE(store.Folder("Masters"));
}

TEST_F(StoreTest, RemoveRespectsTheCheckLock) {
  BuildResult a = Add("Masters");
  const fs::path dir = storeDir / "folders" / a.Folder.ID;
  // A check lock held through the store makes removal fail as busy with the settings untouched.
  // Once the lock is released, removal deletes the whole directory and the name is no longer
  // found.
  auto held = store.lockFolder("checking", a.Folder);
  ASSERT_TRUE(held);
  auto busy = store.RemoveFolder("Masters");
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().Is(ErrBusy()));
  EXPECT_TRUE(busy.error().Message().starts_with("a check of \"Masters\" is already running"));
  EXPECT_TRUE(fs::exists(dir / "folder.json"));
  held->release();
  ASSERT_TRUE(store.RemoveFolder("Masters"));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(store.Folder("Masters").error().Is(ErrNoFolder()));
  // A settings change after removal cannot bring the folder back.
  EXPECT_FALSE(store.updateFolder(a.Folder.ID, [](Folder&) {
    return base::Result<std::optional<Record>>(std::nullopt);
  }).second == std::nullopt);
  EXPECT_FALSE(fs::exists(dir));
}

TEST_F(StoreTest, SettingsChangesAreRecorded) {
  Add("Masters");
  // Patterns are trimmed and blank ones dropped, so three entries become one. A refused pattern is
  // quoted trimmed, and an all-blank list clears the exclusions.
  auto f = store.SetExclusions("Masters", {"  ", "", " *.tmp "});
  ASSERT_TRUE(f) << Msg(f);
  EXPECT_EQ(f->Exclude, std::vector<std::string>{"*.tmp"});
  EXPECT_EQ(Msg(store.SetExclusions("Masters", {"ok", " [bad "})),
            "exclusion \"[bad\" is not a valid pattern");
  f = store.SetExclusions("Masters", {" ", ""});
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->Exclude.empty());

  // The schedule is validated before the folder is looked up: an unknown folder with an invalid
  // day reports the day. Schedule fields are kind, time and day, and day 1 reads back as Monday in
  // the record's note.
  EXPECT_EQ(Msg(store.SetSchedule("nobody", {"week", "", 9})), "choose a day of the week");
  f = store.SetSchedule("Masters", {"week", "09:00", 1});
  ASSERT_TRUE(f);
  EXPECT_EQ(store.Folder("Masters").value().Schedule, (Schedule{"week", "09:00", 1}));

  // Seq counts every record: 1 is the add's baseline_created, 2 and 3 are the two exclusion
  // changes that succeeded, and 4 is the schedule. The refused pattern wrote no record. n of 2
  // returns the last two in order, and n above the total returns all four.
  auto h = store.History("Masters", 2);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->records.size(), 2u);
  EXPECT_EQ(h->records[0].Kind, RecordKind::Exclude);
  EXPECT_EQ(h->records[0].Note, "Exclusions set to 0 pattern(s).");
  EXPECT_EQ(h->records[1].Kind, RecordKind::Schedule);
  EXPECT_EQ(h->records[1].Note, "Schedule: every Monday at 09:00.");
  EXPECT_EQ(h->records[1].Seq, 4);
  EXPECT_EQ(store.History("Masters", 0).value().records.size(), 4u);
  EXPECT_EQ(store.History("Masters", 99).value().records.size(), 4u);
}

TEST_F(StoreTest, RebuildReplacesTheBaseline) {
  BuildResult a = Add("Masters");
  testing::WriteText(root / "b.mov", "more");
  // The rebuild hashes the root again, now holding 2 files, and puts the new baseline in place.
  auto [r, err] = store.Rebuild(base::Context::Background(), "Masters", false);
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(r.Files, 2);
  auto info = verifyBaseline((storeDir / "folders" / a.Folder.ID / "baseline.jsonl").string());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Count, 2);
  EXPECT_EQ(info->Header.Applied, 1);  // the first build's record

  // Rebuild takes the same check lock without waiting, so it fails as busy while the lock is held.
  auto held = store.lockFolder("checking", a.Folder);
  EXPECT_TRUE(store.Rebuild(base::Context::Background(), "Masters", false).second->Is(ErrBusy()));
  held->release();

  // With the root moved away, the rebuild fails before building, giving the missing-folder wording
  // after "cannot rebuild".
  fs::rename(root, tmp / "moved");
  EXPECT_EQ(store.Rebuild(base::Context::Background(), "Masters", false).second->Message(),
            "cannot rebuild: the folder " + root.string() +
                " is not there (the drive may be mounted somewhere else now, or the folder was "
                "renamed)");
}

TEST_F(StoreTest, AFailedOrCancelledRebuildChangesNothing) {
  BuildResult a = Add("Masters");
  const fs::path baseline = storeDir / "folders" / a.Folder.ID / "baseline.jsonl";
  const std::string before = testing::ReadText(baseline);

  // No ASC MHL history: the folder keeps its disk baseline and its source.
  auto [r, err] = store.Rebuild(base::Context::Background(), "Masters", true);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message(), "there is no ASC MHL history (an ascmhl folder) in " + root.string());
  EXPECT_EQ(store.Folder("Masters").value().Source, BaselineSource::Disk);
  EXPECT_EQ(testing::ReadText(baseline), before);

  // The context is cancelled before the call, so this rebuild fails and records nothing.
  auto [cancelled, cancel] = base::Context::Background().WithCancel();
  cancel();
  auto [r2, err2] = store.Rebuild(cancelled, "Masters", false);
  ASSERT_TRUE(err2);
  EXPECT_EQ(store.Folder("Masters").value().Source, BaselineSource::Disk);
  EXPECT_EQ(testing::ReadText(baseline), before);
  EXPECT_EQ(store.History("Masters", 0).value().records.size(), 1u);
}

TEST_F(StoreTest, TheNextRunRemovesWhatAKilledOneLeft) {
  BuildResult a = Add("Masters");
  const fs::path dir = storeDir / "folders" / a.Folder.ID;
  // These mimic what killed runs leave: temporary files, a compaction's next baseline and a
  // temporary findings file. They sit beside a user's file and a finished findings file. Taking
  // the check lock for the check sweeps only the planted leftovers.
  const std::vector<std::string> stale = {".tallyvane-output-0123456789abcdef0123456789abcdef",
                                          ".new-20240501T100000-abcdef.tmp",
                                          "baseline.jsonl.next",
                                          "checks/.new-20240501T100000-abcdef.jsonl.tmp"};
  for (const auto& name : stale) testing::WriteText(dir / name, "left over");
  testing::WriteText(dir / "keep.txt", "not ours to remove");
  testing::WriteText(dir / "checks/20240401T100000-012345.jsonl", "{}\n");
  auto [summary, err] = store.Check(base::Context::Background(), "Masters");
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(Text(summary.Verdict), "clean");
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  EXPECT_TRUE(fs::exists(dir / "checks/20240401T100000-012345.jsonl"));

  // While a settings change holds the history lock, its temporary file
  // stays.
  testing::WriteText(dir / stale[0], "in flight");
  // The history lock is taken directly on its lock file with no wait. Taking and releasing the
  // check lock then runs the sweep once more, and the temporary file must survive it.
  auto history = acquire((dir / "history.lock").string(), std::chrono::milliseconds{0}, {});
  ASSERT_TRUE(history);
  auto check = store.lockFolder("checking", a.Folder);
  ASSERT_TRUE(check);
  check->release();
  EXPECT_TRUE(fs::exists(dir / stale[0]));
  history->release();

  // A writer's temporary file stays while the writer holds it.
  auto folder = platform::OpenFolder(dir);
  ASSERT_TRUE(folder);
  std::optional<safeio::HeldTemp> live;
  {
    // CreateTemp makes an output temporary that `live` keeps open. A sweep under the check lock
    // skips it while it is held, and the sweep after live.reset() removes it.
    auto created = safeio::CreateTemp(
        *folder, [] { return safeio::NewTempName(safeio::kOutputTemp); }, 0600);
    ASSERT_TRUE(created) << created.error().Message();
    live = std::move(*created);
  }
  const fs::path written = dir / live->name;
  auto again = store.lockFolder("checking", a.Folder);
  ASSERT_TRUE(again);
  again->release();
  EXPECT_TRUE(fs::exists(written));
  live.reset();
  auto last = store.lockFolder("checking", a.Folder);
  ASSERT_TRUE(last);
  last->release();
  EXPECT_FALSE(fs::exists(written));
}

TEST_F(StoreTest, AnAddKilledBeforeItsBaselineCanBeAddedAgainOrRebuilt) {
  BuildResult a = Add("Masters");
  const fs::path dir = storeDir / "folders" / a.Folder.ID;
  // What an add killed during its build leaves: the settings and a lock.
  fs::remove(dir / "baseline.jsonl");
  fs::remove(dir / "history.jsonl");
  auto status = store.Status("Masters");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Problem, kNoBaseline);

  // The settings are still whole, so a rebuild completes the folder.
  auto [rebuilt, err] = store.Rebuild(base::Context::Background(), "Masters", false);
  ASSERT_FALSE(err) << err->Message();
  EXPECT_EQ(rebuilt.Files, 1);

  fs::remove(dir / "baseline.jsonl");
  // Killed while writing the build's record: a line cut short is no record.
  testing::WriteText(dir / "history.jsonl", "{\"seq\":1,\"kind\":\"baseline_cre");
  // While its build still runs, it is not taken for a leftover.
  auto building = store.lockFolder("building the baseline", a.Folder);
  ASSERT_TRUE(building);
  FolderSpec again;
  again.Name = "masters";
  again.Root = root.string();
  EXPECT_TRUE(store.AddFolder(base::Context::Background(), again).error().Is(ErrNameTaken()));
  building->release();

  // Once released, the unbuilt folder is dropped under the registry lock: it has no baseline, no
  // whole history record and no lock holder. Its name is freed and the new add gets a new id.
  auto added = store.AddFolder(base::Context::Background(), again);
  ASSERT_TRUE(added) << added.error().Message();
  EXPECT_NE(added->Folder.ID, a.Folder.ID);
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(store.Folders().value().folders.size(), 1u);

  // A folder that has a history is never taken for a leftover.
  fs::remove(storeDir / "folders" / added->Folder.ID / "baseline.jsonl");
  EXPECT_TRUE(store.AddFolder(base::Context::Background(), again).error().Is(ErrNameTaken()));
}

TEST_F(StoreTest, AnAddKilledWhileWritingItsSettingsIsClearedByTheNextAdd) {
  const fs::path folders = storeDir / "folders";
  // What an add killed while writing "folder.json" leaves: the directory,
  // the settings' temporary file and two empty lock files.
  auto leftover = [&](const std::string& id) {
    testing::WriteText(folders / id / ".tallyvane-output-00112233445566778899aabbccddeeff", "{");
    testing::WriteText(folders / id / "check.lock", "");
    testing::WriteText(folders / id / "history.lock", "");
  };
  // a1 is free to clear; b2's check lock is held just below, as an add still writing would hold
  // it.
  leftover("00000000000000a1");
  leftover("00000000000000b2");
  // An add still writing holds the check lock: its directory is kept.
  auto inFlight = acquire((folders / "00000000000000b2/check.lock").string(),
                          std::chrono::milliseconds{0}, {});
  ASSERT_TRUE(inFlight);
  // Neither a directory with a history nor one not named like a folder's
  // is taken for an unfinished add.
  testing::WriteText(folders / "00000000000000c3/history.jsonl", "");
  testing::WriteText(folders / "notes/readme.txt", "mine");

  // This add runs the clean-up: a1 is dropped, b2 is kept while locked, and c3 and notes are left
  // untouched.
  BuildResult a = Add("Masters");
  EXPECT_FALSE(fs::exists(folders / "00000000000000a1"));
  EXPECT_TRUE(fs::exists(folders / "00000000000000b2"));
  EXPECT_TRUE(fs::exists(folders / "00000000000000c3/history.jsonl"));
  EXPECT_TRUE(fs::exists(folders / "notes/readme.txt"));
  EXPECT_TRUE(fs::exists(folders / a.Folder.ID / "folder.json"));

  // With the lock gone, the next add drops b2 too. The listing then shows only the two real
  // folders and no warnings, so none of the leftovers was read as settings.
  inFlight->release();
  testing::WriteText(tmp / "other/b.mov", "b");
  auto other = store.AddFolder(base::Context::Background(), {"Other", (tmp / "other").string()});
  ASSERT_TRUE(other) << other.error().Message();
  EXPECT_FALSE(fs::exists(folders / "00000000000000b2"));
  auto list = store.Folders();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->folders.size(), 2u);
  EXPECT_TRUE(list->warnings.empty());
}

TEST_F(StoreTest, AnAddClearsOnlyDirectoriesThatHoldNothingButAnAddsOwnFiles) {
  const fs::path folders = storeDir / "folders";
  BuildResult a = Add("Masters");
  testing::WriteText(tmp / "elsewhere.txt", "a user's file");
  // Directories named like a folder's, without settings; `dropped` when an
  // add may clear them.
  struct Case {
    std::string id;
    std::vector<std::string> files;
    bool dropped;
  } cases[] = {
      {"00000000000000d4", {}, true},
      {"00000000000000e5", {"check.lock", "history.lock", ".new-20240501T100000-abcdef.tmp"}, true},
      {"00000000000000f6", {"check.lock", "keep.txt"}, false},
      {"0000000000000a07", {"check.lock", "checks/20240401T100000-012345.jsonl"}, false},
      {"0000000000000b08", {"baseline.jsonl"}, false},
      {"0000000000000c09", {".tallyvane-output-00112233445566778899aabbccddeeff.bak"}, false},
  };
  for (const Case& c : cases) {
    fs::create_directories(folders / c.id);
    for (const std::string& f : c.files) testing::WriteText(folders / c.id / f, "x");
  }
  // A link where a lock file would lie is not the add's.
  fs::create_directories(folders / "0000000000000d10");
  // The link points at a user's file outside the store; it must stay a link and its target must
  // keep its text.
  fs::create_symlink(tmp / "elsewhere.txt", folders / "0000000000000d10" / "check.lock");

  // An add that then fails clears no more than one that succeeds.
  FolderSpec taken;
  taken.Name = "masters";
  taken.Root = (tmp / "other").string();
  testing::WriteText(tmp / "other/b.mov", "b");
  // The name clash makes this add fail after the clean-up has run, so the drops expected below
  // must hold for a failed add as well.
  EXPECT_TRUE(store.AddFolder(base::Context::Background(), taken).error().Is(ErrNameTaken()));
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(folders / c.id), !c.dropped) << c.id;
    if (c.dropped) continue;
    for (const std::string& f : c.files) EXPECT_TRUE(fs::exists(folders / c.id / f)) << c.id << f;
  }
  EXPECT_TRUE(fs::is_symlink(folders / "0000000000000d10" / "check.lock"));
  EXPECT_EQ(testing::ReadText(tmp / "elsewhere.txt"), "a user's file");

  // Renamed to be unique, the add succeeds. The same directories remain as after the failed add,
  // and only the two real folders are listed.
  taken.Name = "Other";
  auto other = store.AddFolder(base::Context::Background(), taken);
  ASSERT_TRUE(other) << other.error().Message();
  for (const Case& c : cases) EXPECT_EQ(fs::exists(folders / c.id), !c.dropped) << c.id;
  EXPECT_TRUE(fs::exists(folders / "0000000000000d10"));
  auto list = store.Folders();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->folders.size(), 2u);
  EXPECT_TRUE(fs::exists(folders / a.Folder.ID / "folder.json"));
}

}  // namespace
}  // namespace tallyvane::archive
