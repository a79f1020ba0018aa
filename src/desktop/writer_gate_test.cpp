/*
 * Checks the gate's refusal texts, its handling of late or repeated releases, and its use by
 * StartOperation. The last test holds the gate with a Blocker run as a copy or an ASC MHL record.
 * It then checks that new starts and a direct Queue acquire are refused with the holder's text,
 * and cancels each job to free the gate.
 */
#include "desktop/writer_gate.h"

#include "desktop/test_support.h"

namespace tallyvane::desktop {
namespace {

using nlohmann::json;

using testing::Blocker;
using testing::Desk;
using testing::RunnerGuard;

TEST(WriterGate, RefusalIsChosenByTheHolder) {
  struct Case {
    JobKind holder;
    const char* text;
  } cases[] = {
      {JobKind::Copy, "a copy is already running; wait for it or cancel it"},
      {JobKind::Queue, "a copy is already running; wait for it or cancel it"},
      {JobKind::MHLCreate, "an ASC MHL record is being written; wait for it or cancel it"},
      {JobKind::Hash, "another operation is running; wait for it or cancel it"},
  };
  for (const Case& c : cases) {
    WriterGate gate;
    // Hash holds the gate too, since acquire does not limit itself to writer kinds.
    auto release = gate.acquire(c.holder, "1");
    ASSERT_TRUE(release);
    for (JobKind requester : {JobKind::Copy, JobKind::Queue, JobKind::MHLCreate}) {
      auto refused = gate.acquire(requester, "2");
      ASSERT_FALSE(refused);
      // For example, with MHLCreate holding, a Copy, Queue or MHLCreate request each get the ASC
      // MHL sentence.
      EXPECT_EQ(refused.error().Message(), c.text) << Text(c.holder) << " / " << Text(requester);
    }
    (*release)();
    // After the release, the gate takes a new holder.
    EXPECT_TRUE(gate.acquire(JobKind::Queue, "3"));
  }
}

TEST(WriterGate, LateReleaseLeavesTheNewHolder) {
  WriterGate gate;
  auto first = gate.acquire(JobKind::Copy, "1").value();
  // The first release frees the gate, so the second acquire succeeds.
  first();
  auto second = gate.acquire(JobKind::Queue, "2").value();
  first();  // again, after another job took the gate
  EXPECT_EQ(gate.holder(), (std::pair<std::string, std::string>{"queue", "2"}));
  // Releasing twice frees the gate once and then does nothing.
  second();
  second();
  EXPECT_EQ(gate.holder(), (std::pair<std::string, std::string>{"", ""}));
}

TEST(WriterGate, WritingOperationsAreRefusedByTheGateFirst) {
  Desk desk;
  Blocker copy;
  RunnerGuard copyGuard(desk.b(), "copy", copy.runner());
  RunnerGuard mhlGuard(desk.b(), "mhlCreate", copy.runner());
  json s = desk.start({{"kind", "copy"},
                       {"copy", {{"destinations", {"/a", "  ", "/b"}}}}});
  // The blank destination is not counted, so three entries give 2.
  EXPECT_EQ(desk.ok("ActiveJobs")["jobs"][0]["destinations"], 2);
  EXPECT_EQ(desk.fails("StartOperation", {{{"kind", "copy"}}}),
            "a copy is already running; wait for it or cancel it");
  EXPECT_EQ(desk.fails("StartOperation", {{{"kind", "mhlCreate"}}}),
            "a copy is already running; wait for it or cancel it");
  // A hash start is not a writer, and gets the general text instead of the copy one.
  EXPECT_EQ(desk.fails("StartOperation", {{{"kind", "hash"}}}),
            "another operation is running; wait for it or cancel it");
  // A queue asks the same gate.
  auto queue = desk.b().writer().acquire(JobKind::Queue, "q");
  ASSERT_FALSE(queue);
  EXPECT_EQ(queue.error().Message(), "a copy is already running; wait for it or cancel it");
  desk.ok("CancelOperation", {s["id"]});
  EXPECT_EQ(desk.waitEnded(s["id"])["state"], "cancelled");
  // A cancelled copy leaves the gate free.
  EXPECT_EQ(desk.b().writer().holder().first, "");

  // An ASC MHL record holding the gate turns a queue away with its own text;
  // a refused start leaves the gate and the registry as they were.
  json m = desk.start({{"kind", "mhlCreate"}});
  // The queue's refusal now names the ASC MHL record, since the holder's kind picks the text.
  queue = desk.b().writer().acquire(JobKind::Queue, "q");
  ASSERT_FALSE(queue);
  EXPECT_EQ(queue.error().Message(), "an ASC MHL record is being written; wait for it or cancel it");
  EXPECT_EQ(desk.b().writer().holder().second, m["id"]);
  desk.ok("CancelOperation", {m["id"]});
  // Waiting lets the work, which points at the Blocker on this frame, finish before the Blocker is
  // destroyed.
  desk.waitEnded(m["id"]);
}

}  // namespace
}  // namespace tallyvane::desktop
