// A real hash operation of a large file: progress while it runs, the same
// digest as the command-line program and an independent tool, and a prompt
// end when cancelled.
#include <fstream>

#include "desktop/test_support.h"

namespace tallyvane::desktop {
namespace {

using nlohmann::json;

using testing::Desk;
namespace fs = std::filesystem;

fs::path makeFile(const fs::path& dir, size_t size) {
  fs::path p = dir / "clip.mov";
  std::ofstream out(p, std::ios::binary);
  auto block = tallyvane::testing::RandomData(1u << 20, 7);
  for (size_t done = 0; done < size; done += block.size())
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  return p;
}

std::string firstWord(const std::string& s) { return s.substr(0, s.find_first_of(" \t\n")); }

TEST(HashOperation, SixtyFourMiBWithProgressAndTheCommandLinesDigest) {
  Desk desk;
  fs::path file = makeFile(desk.sandbox().documents(), 64u << 20);
  // The real work, held once it has hashed until the test has seen its
  // progress, so a poller descheduled on a busy machine still sees it running.
  auto seen = std::make_shared<std::atomic<bool>>(false);
  testing::RunnerGuard hold(
      desk.b(), "hash",
      [seen, real = desk.b().operationRunnerFor("hash")](DesktopBindings& b,
                                                          const json& j) -> base::Result<OperationWork> {
        auto work = real(b, j);
        if (!work) return work;
        return [seen, inner = *work](const Ctx& ctx) {
          OperationOutcome out = inner(ctx);
          while (!*seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return out;
        };
      });
  json s = desk.start({{"kind", "hash"},
                       {"hash", {{"path", file.string()},
                                 {"algorithms", {"sha256", "sha3-512", "ripemd-160"}}}}});
  std::string id = s["id"];
  bool sawProgress = false;
  json st;
  for (int i = 0; i < 60000; ++i) {
    st = desk.ok("GetOperation", {id});
    if (st["state"] != "running") break;
    if (st["bytesRead"].get<int64_t>() > 0) {
      sawProgress = true;
      *seen = true;
      EXPECT_EQ(st["totalBytes"], int64_t{64} << 20);
      EXPECT_EQ(st["source"], file.string());
      // The work can end between the two calls, and then no job is listed.
      const json jobs = desk.ok("ActiveJobs")["jobs"];
      if (!jobs.empty()) {
        EXPECT_GE(jobs[0]["percent"].get<double>(), 0);
        EXPECT_LE(jobs[0]["percent"].get<double>(), 100);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  *seen = true;
  ASSERT_EQ(st["state"], "completed") << st.dump();
  EXPECT_TRUE(sawProgress) << "no progress seen while 64 MiB were hashed";
  std::string digest;
  for (const json& r : st["result"]["results"])
    if (r["algorithm"] == "sha256") digest = r["value"];
  ASSERT_FALSE(digest.empty()) << st.dump();

  auto cli = tallyvane::testing::Run(
      {tallyvane::testing::BuiltProgram("tallyvane-cli").string(), "-a", "sha256", file.string()});
  ASSERT_EQ(cli.status, 0) << cli.err;
  EXPECT_NE(cli.out.find(digest), std::string::npos) << cli.out;
  auto sha = tallyvane::testing::Run({"/usr/bin/sha256sum", file.string()});
  ASSERT_EQ(sha.status, 0);
  EXPECT_EQ(firstWord(sha.out), digest);
}

TEST(HashOperation, CancelledEndsCancelledPromptly) {
  Desk desk;
  fs::path file = makeFile(desk.sandbox().documents(), 256u << 20);
  // Several slow digests, so the work outlasts the cancel by far.
  json s = desk.start({{"kind", "hash"},
                       {"hash", {{"path", file.string()},
                                 {"algorithms", {"sha3-512", "sha512", "blake2b", "ripemd-160"}}}}});
  std::string id = s["id"];
  for (int i = 0; i < 10000; ++i) {
    if (desk.ok("GetOperation", {id})["bytesRead"].get<int64_t>() > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto asked = std::chrono::steady_clock::now();
  desk.ok("CancelOperation", {id});
  json end = desk.waitEnded(id);
  auto took = std::chrono::steady_clock::now() - asked;
  EXPECT_EQ(end["state"], "cancelled") << end.dump();
  EXPECT_EQ(end["error"], "context canceled");
  EXPECT_EQ(end["cancelRequested"], true);
  // How soon is for the benchmark (bench/hash_bench.cpp); the test only
  // records it.
  RecordProperty("cancel_ms",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// A name that is not UTF-8 reaches the page escaped as the text report
// writes it, not with its bytes turned into replacement characters.
TEST(HashOperation, ANameThatIsNotUTF8KeepsItsBytesEscaped) {
  Desk desk;
  fs::path dir = desk.sandbox().documents() / "card";
  fs::create_directories(dir);
  std::ofstream(dir / "bad\xff\xfename.mov") << "clip";
  json s = desk.start(
      {{"kind", "batch"},
       {"batch", {{"paths", {dir.string()}}, {"algorithms", {"sha256"}}, {"recursive", true}}}});
  std::string id = s["id"];
  json st;
  for (int i = 0; i < 60000; ++i) {
    st = desk.ok("GetOperation", {id});
    if (st["state"] != "running") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(st["state"], "completed") << st.dump();
  const std::string text = st["result"].dump();
  EXPECT_NE(text.find(R"(bad\\xff\\xfename.mov)"), std::string::npos) << text;
  EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
}

}  // namespace
}  // namespace tallyvane::desktop
