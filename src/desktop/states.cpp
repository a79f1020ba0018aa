/*
 * Maps each desktop state and kind to its one text through small tables of value–text pairs,
 * searched front to back in both directions. Text looks a value up and answers its text; the two
 * Parse functions look a text up and answer its value. A value with no row, such as JobKind::None
 * or JobSource::None, gets the empty text, and the empty text parses to nothing because no row
 * holds it.
 */
#include "desktop/states.h"

#include <array>
#include <utility>

#include "transfer/queue.h"

namespace tallyvane::desktop {
namespace {

// Linear search over at most ten rows; the first row whose value matches wins.
template <class E, size_t N>
std::string_view textOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [v, text] : table) {
    if (v == value) return text;
  }
  // Reached for a value with no row, so None kinds and sources read as "".
  return "";
}

// Exact, case-sensitive comparison: "Running" or "running " give none, only "running" matches.
template <class E, size_t N>
std::optional<E> parse(const std::array<std::pair<E, std::string_view>, N>& table,
                       std::string_view text) {
  for (const auto& [v, t] : table) {
    if (t == text) return v;
  }
  return std::nullopt;
}

constexpr std::array<std::pair<OperationState, std::string_view>, 4> kOperationStates{{
    {OperationState::Running, "running"},
    {OperationState::Completed, "completed"},
    {OperationState::Failed, "failed"},
    {OperationState::Cancelled, "cancelled"},
}};

constexpr std::array<std::pair<QueueState, std::string_view>, 3> kQueueStates{{
    {QueueState::Running, "running"},
    {QueueState::Finished, "finished"},
    {QueueState::Cancelled, "cancelled"},
}};

// The five finished states reuse the copy engine's own job texts, so a card's text and the
// engine's can be compared directly.
constexpr std::array<std::pair<CardState, std::string_view>, 7> kCardStates{{
    {CardState::Waiting, "waiting"},
    {CardState::Running, "running"},
    {CardState::Verified, transfer::kJobVerified},
    {CardState::Problems, transfer::kJobProblems},
    {CardState::Failed, transfer::kJobFailed},
    {CardState::Canceled, transfer::kJobCanceled},
    {CardState::NotRun, transfer::kJobNotRun},
}};

// None has no row, so ParseJobKind("") gives none rather than JobKind::None.
constexpr std::array<std::pair<JobKind, std::string_view>, 10> kJobKinds{{
    {JobKind::Hash, "hash"},
    {JobKind::Batch, "batch"},
    {JobKind::VerifyManifest, "verifyManifest"},
    {JobKind::Manifest, "manifest"},
    {JobKind::Report, "report"},
    {JobKind::Evidence, "evidence"},
    {JobKind::Copy, "copy"},
    {JobKind::MHLCreate, "mhlCreate"},
    {JobKind::MHLVerify, "mhlVerify"},
    {JobKind::Queue, "queue"},
}};

constexpr std::array<std::pair<JobSource, std::string_view>, 2> kJobSources{{
    {JobSource::Operation, "operation"},
    {JobSource::Queue, "queue"},
}};

}  // namespace

std::string_view Text(OperationState s) { return textOf(kOperationStates, s); }
std::string_view Text(QueueState s) { return textOf(kQueueStates, s); }
std::string_view Text(CardState s) { return textOf(kCardStates, s); }
std::string_view Text(JobKind k) { return textOf(kJobKinds, k); }
std::string_view Text(JobSource s) { return textOf(kJobSources, s); }

// Only card states and job kinds can be parsed back; the other enums are only ever written out.
std::optional<CardState> ParseCardState(std::string_view text) { return parse(kCardStates, text); }
std::optional<JobKind> ParseJobKind(std::string_view text) { return parse(kJobKinds, text); }

}  // namespace tallyvane::desktop
