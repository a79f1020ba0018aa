/*
 * Tests the temporary-file helpers against real folders and real child processes. It checks that
 * fresh names fall in the program's own families and that lookalikes do not. It checks that
 * clean-up removes only unlocked files of those families, and that a writer killed mid-write
 * leaves a file the next write removes while a live writer's file stays. It also covers
 * CreateTemp's permission bits and a failed folder flush after the rename. Child processes hold
 * locks from outside this process, and TempHookScope puts the write hooks back after a test that
 * replaces them.
 */
#include "safeio/tempfile.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <gtest/gtest.h>

#include "base/testing.h"
#include "safeio/atomic.h"

namespace tallyvane::safeio {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// Restores the process-wide write hooks when the scope ends, even when an ASSERT returns early, so
// a failing sync_folder never leaks into later tests.
struct TempHookScope {
  ~TempHookScope() { Hooks() = WriteHooks::Defaults(); }
};

// Sorted so that comparing with an expected list does not depend on the order the directory lists
// its entries.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Gives 32 copies of one character, the length the families expect after their prefix: the test
// below rejects 31 and 33 characters.
std::string Hex(char c) { return std::string(32, c); }

// A child process that runs `body` and then waits, alive, until the test
// lets it go or kills it. `body` may write one line to the test through
// `tell` before it settles.
class Child {
 public:
  // Two pipes are used: `up` carries the child's line to the test, and `down` carries the go byte
  // to the child. Each side closes the ends it does not use, so a read sees end of file once the
  // other side is gone. The child leaves through _exit so it never returns into the test runner's
  // copy of the process.
  explicit Child(const std::function<void(int tell, int wait)>& body) {
    int up[2], down[2];
    EXPECT_EQ(pipe(up), 0);
    EXPECT_EQ(pipe(down), 0);
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      body(up[1], down[0]);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    from_ = up[0];
    to_ = down[1];
  }
  // A child still running is killed, so a failed test leaves no process behind; Wait sets pid_ to
  // -1 once the child is reaped.
  ~Child() {
    if (pid_ > 0) Kill();
    close(from_);
    close(to_);
  }
  // What the child told, up to its first newline.
  std::string Heard() {
    // Reads one byte at a time so nothing past the newline is consumed; a child that dies first
    // yields whatever it had sent.
    std::string text;
    char c;
    while (read(from_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  // Lets the child go on and returns its exit status.
  int Release() {
    (void)!write(to_, "x", 1);
    return Wait();
  }
  void Kill() {
    kill(pid_, SIGKILL);
    Wait();
  }

 private:
  // Reaps the child and clears pid_ so the destructor does not kill again. A normal exit gives its
  // code, and a signal gives 128 plus its number, e.g. SIGKILL (9) gives 137.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid_ = -1;
  int from_ = -1;
  int to_ = -1;
};

// Sends the text and its newline in one write, the form Heard reads back.
void Tell(int fd, const std::string& text) {
  (void)!write(fd, (text + "\n").data(), text.size() + 1);
}
void AwaitGo(int fd) {
  char c;
  (void)!read(fd, &c, 1);
}

TEST(TempNames, OnlyTheProgramsOwnFamiliesAreRecognised) {
  for (const TempPattern& p : {kOutputTemp, kEvidenceTemp, kManifestTemp, kProbeTemp}) {
    auto name = NewTempName(p);
    ASSERT_TRUE(name);
    EXPECT_TRUE(IsOwnTempName(*name)) << *name;
    // Two draws from the same family are expected to differ.
    EXPECT_NE(*name, *NewTempName(p));
  }
  for (std::string name :
       {".tallyvane-output-" + Hex('a'), ".tallyvane-evidence-" + Hex('0') + ".tmp",
        ".tallyvane-manifest-" + Hex('f') + ".tmp"}) {
    EXPECT_TRUE(IsOwnTempName(name)) << name;
  }
  for (std::string name : {
           ".tallyvane-output-" + Hex('A'),              // upper case is not ours
           ".tallyvane-output-" + std::string(31, 'a'),  // too short
           ".tallyvane-output-" + Hex('a') + "b",        // too long
           ".tallyvane-output-" + Hex('a') + ".tmp",     // a suffix the family has not
           ".tallyvane-evidence-" + Hex('a'),            // without its suffix
           ".tallyvane-" + Hex('a') + ".tmp",            // a history's, cleaned under its lock
           std::string(".tallyvane-preflight-42.tmp"),   // not the probe's form
           std::string("clip.mov.tallyvane-partial"),    // the copy's, which cleans its own
           std::string("report.pdf"),
           std::string(".tallyvane-output-"),
           std::string(),
       }) {
    EXPECT_FALSE(IsOwnTempName(name)) << name;
  }
}

// Four dead files of the program's families must go. The probe lookalike, the history's name, an
// ordinary file, a link and a folder with an output name must all stay.
TEST(RemoveStaleTemps, RemovesOnlyUnheldFilesOfTheOwnFamilies) {
  TempDir tmp;
  const std::string dead = ".tallyvane-output-" + Hex('1');
  const std::string deadEvidence = ".tallyvane-evidence-" + Hex('2') + ".tmp";
  const std::string deadList = ".tallyvane-manifest-" + Hex('3') + ".tmp";
  const std::string link = ".tallyvane-output-" + Hex('4');
  const std::string folder = ".tallyvane-output-" + Hex('5');
  const std::string history = ".tallyvane-" + Hex('6') + ".tmp";
  const std::string deadProbe = ".tallyvane-preflight-" + Hex('7') + ".tmp";
  const std::string probeLookalike = ".tallyvane-preflight-42.tmp";
  for (const std::string& name :
       {dead, deadEvidence, deadList, deadProbe, probeLookalike, history, std::string("notes.txt")})
    WriteText(tmp / name, "x");
  WriteText(tmp / "victim", "precious");
  // The link carries an output name but points outside the families; afterwards the target must
  // still read "precious".
  fs::create_symlink(tmp / "victim", tmp / link);
  fs::create_directory(tmp / folder);
  WriteText(tmp / folder / "inside", "x");

  auto dir = platform::OpenFolder(tmp.path());
  ASSERT_TRUE(dir);
  // One held by another open file of this very process.
  auto held = CreateTemp(
      *dir, [] { return NewTempName(kOutputTemp); }, 0600);
  ASSERT_TRUE(held) << held.error().Message();
  // And one held by another process.
  Child other([&](int tell, int wait) {
    auto d = platform::OpenFolder(tmp.path());
    auto mine = CreateTemp(
        *d, [] { return NewTempName(kEvidenceTemp); }, 0600);
    Tell(tell, mine ? mine->name : "failed");
    AwaitGo(wait);
  });
  const std::string theirs = other.Heard();
  ASSERT_TRUE(IsOwnTempName(theirs)) << theirs;

  RemoveStaleTemps(*dir);
  std::vector<std::string> want = {folder,  link,           held->name,  theirs,
                                   history, probeLookalike, "notes.txt", "victim"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(tmp.path()), want);
  EXPECT_EQ(ReadText(tmp / "victim"), "precious");
  EXPECT_TRUE(fs::exists(tmp / folder / "inside"));

  // Once their writers are gone, they are leftovers like any other.
  other.Kill();
  // Dropping `hold` releases the lock while `file` is still open, which shows that only the lock
  // keeps a file from clean-up.
  held->hold = platform::File();
  RemoveStaleTemps(*dir);
  want = {folder, link, history, probeLookalike, "notes.txt", "victim"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(tmp.path()), want);
}

// The killed writer first makes a.json, then starts a replacing Write, reports its temporary name
// and kills itself with SIGKILL so that no clean-up code of its own runs.
TEST(RemoveStaleTemps, TheNextWriteRemovesAKilledWritersFileButNotALiveOnes) {
  TempDir tmp;
  // A writer killed in the middle of its write.
  Child killed([&](int tell, int) {
    (void)WriteFile(tmp / "a.json", "", 0600);
    (void)Write(tmp / "a.json", 0600, [&](platform::File& f) -> base::Status {
      (void)f.WriteAll("half");
      Tell(tell, fs::path(f.name()).filename().string());
      raise(SIGKILL);
      return {};
    });
  });
  const std::string left = killed.Heard();
  // The child has already killed itself, so this only reaps it.
  killed.Kill();
  ASSERT_TRUE(fs::exists(tmp / left)) << left;

  // A writer still at work in the same folder.
  Child live([&](int tell, int wait) {
    auto st = Write(tmp / "b.json", 0600, [&](platform::File& f) -> base::Status {
      Tell(tell, fs::path(f.name()).filename().string());
      AwaitGo(wait);
      return f.WriteAll("live");
    });
    _exit(st ? 0 : 1);
  });
  const std::string working = live.Heard();

  // A write into the same folder runs the clean-up: it must remove the dead writer's file and
  // spare the live one.
  ASSERT_TRUE(WriteFile(tmp / "c.json", "next", 0600));
  EXPECT_FALSE(fs::exists(tmp / left));
  EXPECT_TRUE(fs::exists(tmp / working));
  // Exit status 0 means the live Write still succeeded after the clean-up ran beside it.
  EXPECT_EQ(live.Release(), 0);
  EXPECT_EQ(ReadText(tmp / "b.json"), "live");
  // a.json keeps the empty content of the first WriteFile, because the killed write never renamed
  // "half" into place.
  EXPECT_EQ(ReadText(tmp / "a.json"), "");
  EXPECT_EQ(Names(tmp.path()), (std::vector<std::string>{"a.json", "b.json", "c.json"}));
}

TEST(CreateTemp, GivesExactBitsOrLeavesThemAsCreated) {
  TempDir tmp;
  auto dir = platform::OpenFolder(tmp.path());
  ASSERT_TRUE(dir);
  // The umask is set to 022 around both creations and restored before any ASSERT can return. With
  // kExact the file keeps 0666 despite the umask, and with kAsCreated it gets 0666 & ~022 = 0644.
  const mode_t old = umask(022);
  auto exact = CreateTemp(
      *dir, [] { return NewTempName(kOutputTemp); }, 0666);
  auto created = CreateTemp(
      *dir, [] { return NewTempName(kProbeTemp); }, 0666, TempBits::kAsCreated);
  umask(old);
  ASSERT_TRUE(exact) << exact.error().Message();
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_EQ(fs::status(tmp / exact->name).permissions(), fs::perms(0666));
  EXPECT_EQ(fs::status(tmp / created->name).permissions(), fs::perms(0644));
  // Held all the same: no clean-up takes it.
  RemoveStaleTemps(*dir);
  EXPECT_TRUE(fs::exists(tmp / created->name));
}

TEST(WrittenNotFlushed, TheFileStaysAndTheAnswerSaysSo) {
  TempDir tmp;
  TempHookScope restore;
  WriteText(tmp / "f", "old");
  // Every folder flush fails with EIO. The write's error must say that the file was written, and
  // the file must hold the new content with no temporary left beside it.
  Hooks().sync_folder = [](const platform::File& d) -> base::Status {
    return base::Fail(base::MakePathError("sync", d.name(), EIO));
  };
  auto st = WriteFile(tmp / "f", "new", 0600);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), (tmp / "f").string() +
                                      " was written but the folder could not be flushed: "
                                      "input/output error");
  EXPECT_TRUE(IsWrittenNotFlushed(st.error()));
  // The cause's errno is still visible through the wrapping error.
  EXPECT_EQ(st.error().Errno(), EIO);
  EXPECT_EQ(ReadText(tmp / "f"), "new");
  EXPECT_EQ(Names(tmp.path()), std::vector<std::string>{"f"});

  // A caller's "not saved" wording is kept for every other failure.
  EXPECT_EQ(WrapUnlessWritten("the presets could not be saved", st.error()).Message(),
            st.error().Message());
  EXPECT_EQ(WrapUnlessWritten("the presets could not be saved", base::Error("disk full")).Message(),
            "the presets could not be saved: disk full");
}

}  // namespace
}  // namespace tallyvane::safeio
