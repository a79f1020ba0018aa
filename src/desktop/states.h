// The states and kinds of the desktop's jobs, each with its one text: what
// the page reads, the log writes and the writer gate names. A card says
// "canceled" as the copy engine spells it; an operation and a queue say
// "cancelled".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tallyvane::desktop {

// "running", "completed", "failed", "cancelled".
enum class OperationState : uint8_t { Running, Completed, Failed, Cancelled };
// "running", "finished", "cancelled".
enum class QueueState : uint8_t { Running, Finished, Cancelled };
// "waiting", "running", then the copy engine's job states: "verified",
// "problems", "failed", "canceled", "not-run".
enum class CardState : uint8_t { Waiting, Running, Verified, Problems, Failed, Canceled, NotRun };
// The nine operation kinds ("hash", "batch", "verifyManifest", "manifest",
// "report", "evidence", "copy", "mhlCreate", "mhlVerify") and "queue" for a
// copy queue. None is the empty text of a record not yet filled in.
enum class JobKind : uint8_t {
  None,
  Hash,
  Batch,
  VerifyManifest,
  Manifest,
  Report,
  Evidence,
  Copy,
  MHLCreate,
  MHLVerify,
  Queue,
};
// Where an active job lives: "operation" or "queue"; None is "".
enum class JobSource : uint8_t { None, Operation, Queue };

std::string_view Text(OperationState s);
std::string_view Text(QueueState s);
std::string_view Text(CardState s);
std::string_view Text(JobKind k);
std::string_view Text(JobSource s);

// The value a text names, compared exactly; none for any other text.
std::optional<CardState> ParseCardState(std::string_view text);
std::optional<JobKind> ParseJobKind(std::string_view text);

}  // namespace tallyvane::desktop
