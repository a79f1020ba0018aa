// The multi-card copy queue through the dispatcher: real copies between
// temporary folders, reports on disk, the ASC MHL histories checked by the
// command line, and the completion tone through the shell's hook.
#include "desktop/copy_queue.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "base/testing.h"
#include "desktop/test_support.h"
#include "transfer/copy.h"
#include "transfer/queue.h"

namespace tallyvane::desktop {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Bindings whose shell records the completion tones. Unless `engines` brings
// its own copy, the bindings copy through the real engine or, while a test
// has set one, through that test's copy.
class QueueDesk {
 public:
  explicit QueueDesk(Engines engines = {}) {
    ShellHooks hooks;
    // Each tone is recorded under mu_, since the queue runs on another thread; tones() hands back
    // the success flags in the order they played.
    hooks.completionTone = [this](bool success) {
      std::lock_guard lock(mu_);
      tones_.push_back(success);
    };
    if (!engines.copy) {
      // Only installed when the caller gave no copy engine, so tests that pass their own engine
      // never reach copy_ or the real engine.
      engines.copy = [this](const base::Context& ctx, transfer::Request r) {
        transfer::CopyFunc f;
        {
          // The current test copy is taken under mu_ and called after the lock is released, so a
          // long copy never holds mu_ and setCopy or tones() on the test thread are not blocked by
          // it.
          std::lock_guard lock(mu_);
          f = copy_;
        }
        // With no test copy set, the real engine runs; this is what CopyWrap's destructor
        // restores.
        return f ? f(ctx, std::move(r)) : transfer::Copy(ctx, std::move(r));
      };
    }
    bindings_ = std::make_shared<DesktopBindings>(hooks, appliance::Hooks{}, std::move(engines));
    dispatcher_ = std::make_unique<Dispatcher>(bindings_);
    bindings_->Startup();
  }

  const appliance::testing::Sandbox& sandbox() const { return sandbox_; }
  DesktopBindings& b() { return *bindings_; }

  // Sends the arguments as JSON text through Dispatcher::Call, the same path a page call takes. On
  // failure it records a test failure and returns a null json, so the test goes on and fails at
  // its next check.
  json ok(std::string_view method, json args) {
    auto r = dispatcher_->Call(method, args.dump());
    EXPECT_TRUE(r) << method << ": " << (r ? "" : r.error().Message());
    return r ? json::parse(*r) : json();
  }
  // Returns the error message, or an empty string when the call wrongly succeeded.
  std::string fails(std::string_view method, json args) {
    auto r = dispatcher_->Call(method, args.dump());
    EXPECT_FALSE(r) << method << " answered " << (r ? *r : "");
    return r ? "" : r.error().Message();
  }
  json waitEnded(const std::string& id) {
    // Polls every 2 ms, up to 60000 times (two minutes of sleep plus call time), until the state
    // is anything but "running"; returns that status, or a null json after a timeout.
    for (int i = 0; i < 60000; ++i) {
      json s = ok("GetCopyQueue", {id});
      if (s.value("state", "") != "running") return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "queue " << id << " did not end";
    return json();
  }
  std::vector<bool> tones() {
    std::lock_guard lock(mu_);
    return tones_;
  }
  void setCopy(transfer::CopyFunc f) {
    std::lock_guard lock(mu_);
    copy_ = std::move(f);
  }

 private:
  appliance::testing::Sandbox sandbox_;
  std::mutex mu_;
  std::vector<bool> tones_;
  transfer::CopyFunc copy_;
  std::shared_ptr<DesktopBindings> bindings_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Writes `files` random files C0.mov, C1.mov and so on under dir/CLIPS, file i drawn from seed +
// i; makeCard(x, 3, 5000, 1) writes C0 to C2 from seeds 1, 2 and 3. Returns dir for use as a copy
// source.
fs::path makeCard(const fs::path& dir, int files, size_t size, uint32_t seed) {
  fs::create_directories(dir / "CLIPS");
  for (int i = 0; i < files; ++i) {
    auto data = tallyvane::testing::RandomData(size, seed + static_cast<uint32_t>(i));
    tallyvane::testing::WriteText(dir / "CLIPS" / ("C" + std::to_string(i) + ".mov"),
                                  std::string_view(reinterpret_cast<const char*>(data.data()),
                                                   data.size()));
  }
  return dir;
}

// Puts a test's copy in front of the real one for the life of the wrap.
class CopyWrap {
 public:
  // Installs the test copy for the wrap's lifetime; copying is deleted so only one destructor
  // clears it. Each test waits for its queue to end before the wrap goes out of scope.
  CopyWrap(QueueDesk& desk, transfer::CopyFunc f) : desk_(desk) { desk_.setCopy(std::move(f)); }
  ~CopyWrap() { desk_.setCopy(nullptr); }
  CopyWrap(const CopyWrap&) = delete;
  CopyWrap& operator=(const CopyWrap&) = delete;
  // Calls the real engine directly rather than through the desk, so a wrapped copy can hand over
  // to it without calling itself again.
  transfer::CopyOutcome real(const base::Context& ctx, transfer::Request r) const {
    return transfer::Copy(ctx, std::move(r));
  }

 private:
  QueueDesk& desk_;
};

// Every file below `dest` that carries a final name has its source's full
// content; the copy never leaves a half-written file under a final name.
void expectNoHalfFiles(const fs::path& dest, const fs::path& source) {
  // No destination folder means no files at all, which passes.
  if (!fs::exists(dest)) return;
  for (const auto& e : fs::recursive_directory_iterator(dest)) {
    if (!e.is_regular_file()) continue;
    std::string name = e.path().filename().string();
    // Partial-named files, MHL files and the chain file are skipped; every other file must exist
    // at the same relative path under `source` with the same content.
    if (transfer::IsPartialName(name) || e.path().extension() == ".mhl" ||
        name == "ascmhl_chain.xml") {
      continue;
    }
    fs::path rel = fs::relative(e.path(), dest);
    fs::path src = source / rel;
    ASSERT_TRUE(fs::exists(src)) << rel;
    EXPECT_EQ(tallyvane::testing::ReadText(e.path()), tallyvane::testing::ReadText(src)) << rel;
  }
}

TEST(CopyQueue, TwoCardsToTwoDestinations) {
  QueueDesk desk;
  fs::path a = makeCard(desk.sandbox().elsewhere() / "A001", 3, 5000, 1);
  fs::path c = makeCard(desk.sandbox().elsewhere() / "B002", 2, 7000, 9);
  fs::path d1 = desk.sandbox().tmp() / "backup1";
  fs::path d2 = desk.sandbox().tmp() / "backup2";
  fs::create_directories(d1);
  fs::create_directories(d2);
  fs::path reports = desk.sandbox().tmp() / "reports";
  // The second card has no name and a blank source next to the real one; the started status shows
  // it named B002 and with only that source. The second destination ends in a slash.
  json request = {{"cards", {{{"name", "Cam A"}, {"sources", {a.string()}}},
                             {{"sources", {" ", c.string()}}}}},
                  {"destinations", {d1.string(), d2.string() + "/"}},
                  {"algorithms", {"xxh64", "sha256"}},
                  {"writeMhl", true},
                  {"details", {{"project", " Feature "}, {"operator", "Dana"}}},
                  {"reportFolder", reports.string()}};
  json started = desk.ok("StartCopyQueue", {request});
  std::string id = started["id"];
  EXPECT_TRUE(testing::IsJobID(id));
  EXPECT_EQ(started["state"], "running");
  EXPECT_EQ(started["reportFolder"], reports.string());
  EXPECT_TRUE(testing::IsTimeText(started["startedAt"]));
  EXPECT_EQ(started["jobs"][0]["name"], "Cam A");
  EXPECT_EQ(started["jobs"][1]["name"], "B002");
  EXPECT_EQ(started["jobs"][1]["sources"], json({c.string()}));
  // A card's reports start as an empty array while the queue runs.
  EXPECT_EQ(started["jobs"][0]["reports"], json::array());

  json s = desk.waitEnded(id);
  EXPECT_EQ(s["state"], "finished") << s.dump(2);
  EXPECT_EQ(s["current"], -1);
  EXPECT_FALSE(s["cancelRequested"].get<bool>());
  EXPECT_TRUE(testing::IsTimeText(s["completedAt"]));
  // Two cards both verified; the summary counts cards here, not files.
  EXPECT_EQ(s["summary"]["verified"], 2);
  ASSERT_EQ(s["jobs"].size(), 2u);
  for (const json& job : s["jobs"]) {
    EXPECT_EQ(job["state"], "verified") << job.dump(2);
    EXPECT_EQ(job["verdict"]["outcome"], "passed");
    EXPECT_TRUE(job["result"].contains("records"));
    // The key is written but null: the status keeps no per-file records.
    EXPECT_TRUE(job["result"]["records"].is_null());
    EXPECT_TRUE(testing::IsTimeText(job["startedAt"]));
    // Two reports per card, PDF first then JSON, both saved in the report folder.
    ASSERT_EQ(job["reports"].size(), 2u) << job.dump(2);
    EXPECT_EQ(fs::path(job["reports"][0].get<std::string>()).extension(), ".pdf");
    EXPECT_EQ(fs::path(job["reports"][1].get<std::string>()).extension(), ".json");
    for (const json& r : job["reports"]) {
      EXPECT_TRUE(fs::is_regular_file(r.get<std::string>())) << r;
      EXPECT_EQ(fs::path(r.get<std::string>()).parent_path(), reports);
    }
    json saved = json::parse(tallyvane::testing::ReadText(job["reports"][1].get<std::string>()));
    // The project was sent as " Feature " and is saved as "Feature".
    EXPECT_EQ(saved["job"]["project"], "Feature");
  }
  // Each destination gets one folder per card, named after its source folder, and the command-line
  // MHL check must exit with 0 for each of the four.
  for (const fs::path& d : {d1, d2}) {
    for (const char* card : {"A001", "B002"}) {
      auto verified = tallyvane::testing::Run(
          {tallyvane::testing::BuiltProgram("tallyvane-cli").string(), "mhl", "verify",
           (d / card).string()});
      EXPECT_EQ(verified.status, 0) << d / card << "\n" << verified.out << verified.err;
    }
  }
  // One tone for the whole queue, not one per card.
  EXPECT_EQ(desk.tones(), std::vector<bool>{true});
  EXPECT_EQ(desk.ok("ActiveJobs", json::array())["jobs"], json::array());
}

// The engine the bindings were given copies every card of a queue, as it
// does a single copy; nothing reaches the disk past it.
TEST(CopyQueue, CardsGoThroughTheGivenCopyEngine) {
  std::mutex mu;
  std::vector<transfer::Request> seen;
  Engines engines;
  engines.copy = [&](const base::Context&, transfer::Request r) -> transfer::CopyOutcome {
    auto result = std::make_shared<transfer::Result>();
    result->Sources = r.Sources;
    result->Files = 1;
    result->Bytes = 5;
    result->PlannedFiles = 1;
    result->PlannedBytes = 5;
    result->Valid = true;
    std::lock_guard lock(mu);
    seen.push_back(std::move(r));
    return {result, std::nullopt};
  };
  QueueDesk desk(std::move(engines));
  fs::path a = makeCard(desk.sandbox().elsewhere() / "A001", 1, 5, 1);
  fs::path c = makeCard(desk.sandbox().elsewhere() / "A002", 1, 5, 2);
  fs::path dest = desk.sandbox().tmp() / "backup";
  fs::create_directories(dest);
  json request = {{"cards", {{{"sources", {a.string()}}}, {{"sources", {c.string()}}}}},
                  {"destinations", {dest.string()}},
                  {"reportFolder", (desk.sandbox().tmp() / "reports").string()}};
  std::string id = desk.ok("StartCopyQueue", {request})["id"];
  json s = desk.waitEnded(id);
  EXPECT_EQ(s["state"], "finished") << s.dump(2);
  EXPECT_EQ(s["summary"]["verified"], 2) << s.dump(2);
  // Two cards of one file each give 2 files in the summary.
  EXPECT_EQ(s["summary"]["files"], 2);
  std::lock_guard lock(mu);
  ASSERT_EQ(seen.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    // Cards are numbered from 1 in the request: the first card has queueJob 1, with queueJobs 2
    // for both.
    EXPECT_EQ(seen[i].queueJob, i + 1);
    EXPECT_EQ(seen[i].queueJobs, 2);
    ASSERT_EQ(seen[i].Sources.size(), 1u);
    EXPECT_EQ(fs::path(seen[i].Sources[0]).filename(), i == 0 ? "A001" : "A002");
  }
  // The destination stays empty only if the real engine was never called.
  EXPECT_TRUE(fs::is_empty(dest)) << "the real engine copied too";
}

// A file the card could not give is no file copied, but the verdict counts
// it among the card's files; the job says how many files its verdict counts,
// so the page can count the same ones.
TEST(CopyQueue, TheJobCountsTheFilesItsVerdictCounts) {
  Engines engines;
  engines.copy = [](const base::Context&, transfer::Request r) -> transfer::CopyOutcome {
    auto result = std::make_shared<transfer::Result>();
    result->Sources = r.Sources;
    // Five files were planned, four are recorded as copied and one is reported as unreadable.
    for (int i = 0; i < 4; ++i) result->Records.push_back({"C00" + std::to_string(i) + ".MOV", 5, {}});
    result->Files = 4;
    result->Bytes = 20;
    result->PlannedFiles = 5;
    result->PlannedBytes = 25;
    result->Issues.push_back({"C004.MOV", "", "cannot be read: permission denied"});
    for (const auto& d : r.Destinations) {
      transfer::DestinationResult dr;
      dr.Root = d;
      dr.Copied = dr.Verified = 4;
      result->Destinations.push_back(dr);
    }
    return {result, std::nullopt};
  };
  QueueDesk desk(std::move(engines));
  fs::path card = makeCard(desk.sandbox().elsewhere() / "A001", 1, 5, 1);
  fs::path dest = desk.sandbox().tmp() / "backup";
  fs::create_directories(dest);
  json request = {{"cards", {{{"sources", {card.string()}}}}},
                  {"destinations", {dest.string()}},
                  {"reportFolder", (desk.sandbox().tmp() / "reports").string()}};
  json s = desk.waitEnded(desk.ok("StartCopyQueue", {request})["id"]);
  const json& job = s["jobs"][0];
  EXPECT_EQ(job["result"]["files"], 4) << s.dump(2);
  // The result counts the 4 copied files while the verdict counts all 5 planned ones, including
  // the unreadable one.
  EXPECT_EQ(job["verdict"]["files"], 5) << s.dump(2);
  // rfind at position 0 checks that the headline starts with the text.
  EXPECT_EQ(job["verdict"]["headline"].get<std::string>().rfind("1 of 5 files FAILED", 0), 0u)
      << s.dump(2);
}

TEST(CopyQueue, AFinishedCardKeepsNoFileRecords) {
  QueueDesk desk;
  fs::path dest = desk.sandbox().tmp() / "backup";
  fs::create_directories(dest);
  json cards = json::array();
  // Three cards of four 100-byte files each, with seeds 10, 20 and 30.
  for (int i = 1; i <= 3; ++i) {
    fs::path card = makeCard(desk.sandbox().elsewhere() / ("A00" + std::to_string(i)), 4, 100,
                             static_cast<uint32_t>(10 * i));
    cards.push_back({{"sources", {card.string()}}});
  }
  // Each card's whole result, as the engine handed it over, must be gone by
  // the time the next card starts; the queue's status of the earlier card
  // keeps its counts and verdict.
  std::mutex mu;
  std::vector<std::weak_ptr<const transfer::Result>> whole;
  std::vector<bool> heldAtNextCard;
  std::string id;
  std::vector<json> earlierCard;
  CopyWrap wrap(desk, [&](const base::Context& ctx, transfer::Request r) {
    const int card = r.queueJob;
    // Runs for cards 2 and 3: notes whether the previous card's whole result is still alive and
    // takes the queue's status of that card. jobs is 0-based and queueJob 1-based, so card 2 reads
    // jobs[0].
    if (card > 1) {
      std::lock_guard lock(mu);
      heldAtNextCard.push_back(!whole.back().expired());
      earlierCard.push_back(desk.ok("GetCopyQueue", {id})["jobs"][card - 2]);
    }
    // Only a weak_ptr to the result is kept, so the test itself never keeps a card's records
    // alive.
    transfer::CopyOutcome out = wrap.real(ctx, std::move(r));
    std::lock_guard lock(mu);
    EXPECT_EQ(out.Result->Records.size(), 4u);
    whole.push_back(out.Result);
    return out;
  });
  json request = {{"cards", cards},
                  {"destinations", {dest.string()}},
                  {"reportFolder", (desk.sandbox().tmp() / "reports").string()}};
  {
    std::lock_guard lock(mu);
    // id is set while mu is held; the wrap reads id under mu, so card 2 cannot read it before
    // StartCopyQueue has returned.
    id = desk.ok("StartCopyQueue", {request})["id"];
  }
  json s = desk.waitEnded(id);
  EXPECT_EQ(s["state"], "finished") << s.dump(2);
  std::lock_guard lock(mu);
  // Neither earlier result was still alive when the next card started.
  EXPECT_EQ(heldAtNextCard, (std::vector<bool>{false, false}));
  for (const auto& w : whole) EXPECT_TRUE(w.expired()) << "nothing keeps a card's file records";
  ASSERT_EQ(earlierCard.size(), 2u);
  for (const json& job : earlierCard) {
    EXPECT_EQ(job["state"], "verified") << job.dump(2);
    EXPECT_EQ(job["result"]["files"], 4);
    // Four files of 100 bytes give 400 bytes.
    EXPECT_EQ(job["result"]["bytes"], 400);
    EXPECT_TRUE(job["result"]["records"].is_null());
    EXPECT_EQ(job["verdict"]["outcome"], "passed");
    EXPECT_EQ(job["reports"].size(), 2u);
  }
  // Three cards of four files give 12 files.
  EXPECT_EQ(s["summary"]["files"], 12);
  EXPECT_EQ(s["summary"]["verified"], 3);
  for (const json& job : s["jobs"]) {
    EXPECT_EQ(job["result"]["files"], 4);
    EXPECT_TRUE(job["result"]["records"].is_null());
    EXPECT_EQ(job["verdict"]["outcome"], "passed");
  }
}

TEST(CopyQueue, CancelDuringTheSecondOfThreeCards) {
  QueueDesk desk;
  fs::path one = makeCard(desk.sandbox().elsewhere() / "A001", 1, 1000, 1);
  // 24 files of 4 MiB each (4u << 20 is 4194304 bytes), so the second card is still copying when
  // the cancel arrives.
  fs::path two = makeCard(desk.sandbox().elsewhere() / "A002", 24, 4u << 20, 2);
  fs::path three = makeCard(desk.sandbox().elsewhere() / "A003", 1, 1000, 3);
  fs::path dest = desk.sandbox().tmp() / "backup";
  fs::create_directories(dest);
  // The second card holds its copy at its first progress with bytes read
  // until the queue is cancelled, so the cancel lands mid-copy.
  std::atomic<bool> midCopy{false};
  CopyWrap wrap(desk, [&](const base::Context& ctx, transfer::Request r) {
    if (r.queueJob == 2) {
      auto inner = r.OnProgress;
      // Passes each progress report on, then on the first one with bytes read waits on ctx for up
      // to 60 seconds, so the cancel lands mid-copy. exchange makes only one call wait and also
      // tells the test the card has started.
      r.OnProgress = [&, inner, ctx](const transfer::Progress& p) {
        if (inner) inner(p);
        if (p.BytesRead > 0 && !midCopy.exchange(true)) ctx.WaitFor(std::chrono::seconds(60));
      };
    }
    return wrap.real(ctx, std::move(r));
  });
  json request = {{"cards", {{{"sources", {one.string()}}},
                             {{"sources", {two.string()}}},
                             {{"sources", {three.string()}}}}},
                  {"destinations", {dest.string()}},
                  {"reportFolder", (desk.sandbox().tmp() / "reports").string()}};
  std::string id = desk.ok("StartCopyQueue", {request})["id"];
  // Waits up to 30000 times 1 ms for the second card to start.
  for (int i = 0; i < 30000 && !midCopy.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(midCopy.load());
  json running = desk.ok("ActiveJobs", json::array());
  ASSERT_EQ(running["jobs"].size(), 1u);
  EXPECT_EQ(running["jobs"][0]["kind"], "queue");
  // The active job names the running card from 1, here card 2 of 3.
  EXPECT_EQ(running["jobs"][0]["card"], 2);
  EXPECT_EQ(running["jobs"][0]["label"], "Copy & Verify: card 2 of 3, A002");

  json c = desk.ok("CancelCopyQueue", {id});
  EXPECT_TRUE(c["cancelRequested"].get<bool>());
  json s = desk.waitEnded(id);
  EXPECT_EQ(s["state"], "cancelled") << s.dump(2);
  EXPECT_TRUE(s["cancelRequested"].get<bool>());
  EXPECT_EQ(s["jobs"][0]["state"], "verified");
  // The card's state is spelled "canceled" while the queue's state is "cancelled"; both spellings
  // are the ones the code produces.
  EXPECT_EQ(s["jobs"][1]["state"], "canceled");
  EXPECT_EQ(s["jobs"][1]["error"], "Stopped: you cancelled the copy");
  EXPECT_EQ(s["jobs"][2]["state"], "not-run");
  // The cancelled card still gets both reports, and its JSON report records the cancelled verdict.
  ASSERT_EQ(s["jobs"][1]["reports"].size(), 2u);
  json report = json::parse(tallyvane::testing::ReadText(s["jobs"][1]["reports"][1].get<std::string>()));
  EXPECT_EQ(report["verdict"]["outcome"], "cancelled") << report["verdict"].dump();
  EXPECT_EQ(s["jobs"][1]["verdict"]["outcome"], "cancelled");
  // The cancelled card leaves no half-written file under a final name, the third card never
  // starts, and a cancelled queue plays no tone.
  expectNoHalfFiles(dest / "A002", two);
  EXPECT_FALSE(fs::exists(dest / "A003"));
  EXPECT_EQ(desk.tones(), std::vector<bool>{});
  // A cancelled queue stays as it ended.
  EXPECT_EQ(desk.ok("CancelCopyQueue", {id})["state"], "cancelled");
}

TEST(CopyQueue, StopAfterCurrentDuringTheFirstCard) {
  QueueDesk desk;
  fs::path dest = desk.sandbox().tmp() / "backup";
  fs::create_directories(dest);
  json cards = json::array();
  for (int i = 1; i <= 3; ++i) {
    fs::path card = makeCard(desk.sandbox().elsewhere() / ("A00" + std::to_string(i)), 1, 100,
                             static_cast<uint32_t>(i));
    cards.push_back({{"sources", {card.string()}}});
  }
  // The first card waits until the test has made its choice.
  std::mutex mu;
  std::condition_variable cv;
  bool entered = false, go = false;
  // The first card signals that it has started and then blocks until go is set, so the stop choice
  // is made while card 1 is running.
  CopyWrap wrap(desk, [&](const base::Context& ctx, transfer::Request r) {
    if (r.queueJob == 1) {
      std::unique_lock lock(mu);
      entered = true;
      cv.notify_all();
      cv.wait(lock, [&] { return go; });
    }
    return wrap.real(ctx, std::move(r));
  });
  // The same wrap serves both runs, so the flags are reset first. With clearAgain the stop is set
  // and then cleared before the card is let go.
  auto runOnce = [&](bool clearAgain) {
    {
      std::lock_guard lock(mu);
      entered = go = false;
    }
    json request = {{"cards", cards},
                    {"destinations", {dest.string()}},
                    {"reportFolder", (desk.sandbox().tmp() / "reports").string()}};
    std::string id = desk.ok("StartCopyQueue", {request})["id"];
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return entered; });
    }
    json st = desk.ok("StopCopyQueueAfterCurrent", {id, true});
    EXPECT_TRUE(st["stopAfterCurrent"].get<bool>());
    // current is the 0-based index of the running card; it is -1 once the queue has ended.
    EXPECT_EQ(st["current"], 0);
    if (clearAgain) {
      EXPECT_FALSE(desk.ok("StopCopyQueueAfterCurrent", {id, false})["stopAfterCurrent"].get<bool>());
    }
    {
      std::lock_guard lock(mu);
      go = true;
    }
    cv.notify_all();
    return desk.waitEnded(id);
  };

  json s = runOnce(false);
  // A stopped queue ends as "finished". Card 1 is verified, the other two never run and have no
  // reports, and the tone is a failure tone.
  EXPECT_EQ(s["state"], "finished") << s.dump(2);
  EXPECT_EQ(s["jobs"][0]["state"], "verified");
  EXPECT_EQ(s["jobs"][1]["state"], "not-run");
  EXPECT_EQ(s["jobs"][2]["state"], "not-run");
  EXPECT_EQ(s["jobs"][1]["reports"], json::array());
  EXPECT_EQ(desk.tones(), std::vector<bool>{false});

  // Switched off again before the card ends: every card runs.
  s = runOnce(true);
  EXPECT_EQ(s["state"], "finished");
  for (const json& job : s["jobs"]) EXPECT_EQ(job["state"], "verified") << job.dump();
  // Tones pile up across runs: false from the first run, then true from the second.
  EXPECT_EQ(desk.tones(), (std::vector<bool>{false, true}));
}

TEST(CopyQueue, RefusedWhileAnAscMhlRecordIsBeingWritten) {
  QueueDesk desk;
  fs::path card = makeCard(desk.sandbox().elsewhere() / "A001", 1, 10, 1);
  fs::path dest = desk.sandbox().tmp() / "backup";
  fs::create_directories(dest);
  // Holds the ASC MHL writer as an MHL-create job; held is a release function, called below.
  auto held = desk.b().writer().acquire(JobKind::MHLCreate, "0123456789abcdef0123456789abcdef");
  ASSERT_TRUE(held);
  json request = {{"cards", {{{"sources", {card.string()}}}}}, {"destinations", {dest.string()}}};
  EXPECT_EQ(desk.fails("StartCopyQueue", {request}),
            "an ASC MHL record is being written; wait for it or cancel it");
  (*held)();
  // With the writer released, a request with no cards fails on the missing cards instead.
  EXPECT_EQ(desk.fails("StartCopyQueue", {{{"destinations", {dest.string()}}}}),
            "add at least one card or folder to copy");
  EXPECT_EQ(desk.fails("GetCopyQueue", {"feedfeedfeedfeedfeedfeedfeedfeed"}),
            "this copy was not found in this app session");
  // Once closing, a start is refused even for a request that would otherwise be accepted.
  desk.b().setClosing();
  EXPECT_EQ(desk.fails("StartCopyQueue", {request}), "Tallyvane is closing; no new work can start");
}

TEST(CopyQueue, NinthQueueForgetsTheFirst) {
  QueueDesk desk;
  fs::path card = makeCard(desk.sandbox().elsewhere() / "A001", 1, 10, 1);
  fs::path dest = desk.sandbox().tmp() / "backup";
  fs::create_directories(dest);
  json request = {{"cards", {{{"sources", {card.string()}}}}},
                  {"destinations", {dest.string()}},
                  {"reportFolder", (desk.sandbox().tmp() / "reports").string()}};
  std::vector<std::string> ids;
  // Nine queues, each run to its end before the next one starts.
  for (int i = 0; i < 9; ++i) {
    std::string id = desk.ok("StartCopyQueue", {request})["id"];
    EXPECT_EQ(desk.waitEnded(id)["state"], "finished");
    ids.push_back(id);
  }
  // After the ninth, only the first queue is unknown; the other eight still answer.
  EXPECT_EQ(desk.fails("GetCopyQueue", {ids[0]}), "this copy was not found in this app session");
  EXPECT_EQ(desk.fails("CancelCopyQueue", {ids[0]}), "this copy was not found in this app session");
  for (size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(desk.ok("GetCopyQueue", {ids[i]})["id"], ids[i]);
}

TEST(CopyQueue, CompletionToneRule) {
  // Builds a card status from a state text and, when the outcome is not empty, a verdict with that
  // outcome.
  auto job = [](std::string state, std::string outcome) {
    CopyJobStatus j;
    j.State = ParseCardState(state).value();
    if (!outcome.empty()) j.Verdict = reports::Verdict{outcome, "", "", {}};
    return j;
  };
  struct Case {
    QueueState state;
    std::vector<CopyJobStatus> jobs;
    std::optional<bool> want;
  };
  // true only when a finished queue's cards are all verified and passed; false when a finished
  // queue has a failed, attention or not-run card; nullopt for a cancelled card, a cancelled queue
  // or an empty queue.
  std::vector<Case> cases = {
      {QueueState::Finished, {job("verified", "passed"), job("verified", "passed")}, true},
      {QueueState::Finished, {job("verified", "passed"), job("problems", "failed")}, false},
      {QueueState::Finished, {job("verified", "attention")}, false},
      {QueueState::Finished, {job("verified", "passed"), job("not-run", "")}, false},
      {QueueState::Finished, {job("canceled", "cancelled")}, std::nullopt},
      {QueueState::Finished, {job("failed", "cancelled")}, std::nullopt},
      {QueueState::Cancelled, {job("verified", "passed")}, std::nullopt},
      {QueueState::Finished, {}, std::nullopt},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(completionSound(cases[i].state, cases[i].jobs), cases[i].want) << i;
  }
}

}  // namespace
}  // namespace tallyvane::desktop
