/*
 * Turns create and verify results into JSON through base::JsonWriter. Each WriteJson writes one
 * result as a single object with a fixed key order. It hands issue lists to WriteIssues and
 * generation lists to WriteGenerations, and both of those write null instead of an empty array.
 * ToJSON wraps WriteJson in a writer with the given indent and returns its text. The file also
 * maps RecordKind to its text and keeps VerifyResult::Formats sorted and free of repeats.
 */
#include "mhl/result.h"

#include <algorithm>
#include <iterator>

namespace tallyvane::mhl {
namespace {

// An empty History marks the top history, so only generations of nested histories get a "history"
// key.
void WriteGenerations(base::JsonWriter& w, const std::vector<GenerationInfo>& gens) {
  if (gens.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const auto& g : gens) {
    w.BeginObject().Key("sequence").Int(g.Sequence).Key("file").String(g.File);
    w.Key("created").String(g.Created).Key("tool").String(g.Tool);
    w.Key("process").String(g.Process).Key("files").Int(g.Files);
    if (!g.History.empty()) w.Key("history").String(g.History);
    w.EndObject();
  }
  w.EndArray();
}

// The kinds' texts, in the order of the enumeration.
constexpr std::string_view kKinds[] = {"ascmhl", "ascmhl-manifest", "mhl-1.1"};
// Ties the table's length to the last enumerator, so Text can index the table directly by the
// enumerator's value.
static_assert(std::size(kKinds) == static_cast<size_t>(RecordKind::Legacy) + 1);

}  // namespace

std::string_view Text(RecordKind k) { return kKinds[static_cast<size_t>(k)]; }

void VerifyResult::addFormat(const std::string& name) {
  // The binary search relies on Formats already being sorted. With {"md5", "xxh64"}, adding "sha1"
  // inserts it between the two, while adding "md5" again finds an equal element and leaves the
  // list unchanged.
  auto it = std::lower_bound(Formats.begin(), Formats.end(), name);
  if (it == Formats.end() || *it != name) Formats.insert(it, name);
}

void WriteIssues(base::JsonWriter& w, const std::vector<Issue>& issues) {
  if (issues.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const auto& i : issues) {
    w.BeginObject().Key("path").String(i.Path).Key("problem").String(i.Problem);
    if (!i.Kind.empty()) w.Key("kind").String(i.Kind);
    w.EndObject();
  }
  w.EndArray();
}

void WriteJson(base::JsonWriter& w, const CreateResult& r) {
  // Unlike failed, which is written as null when empty, nestedGenerations is left out entirely
  // when it has no entries.
  w.BeginObject().Key("root").String(r.Root).Key("generationFile").String(r.GenerationFile);
  w.Key("generation").Int(r.Generation);
  if (!r.NestedGenerations.empty()) w.Key("nestedGenerations").Strings(r.NestedGenerations);
  w.Key("formats").Strings(r.Formats).Key("files").Int(r.Files).Key("bytes").Int(r.Bytes);
  w.Key("newFiles").Int(r.NewFiles).Key("verifiedFiles").Int(r.VerifiedFiles);
  w.Key("failed");
  WriteIssues(w, r.Failed);
  w.Key("missing").Strings(r.Missing, true).Key("skipped").Strings(r.Skipped, true);
  w.Key("chainIssues").Strings(r.ChainIssues, true).Key("valid").Bool(r.Valid);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const VerifyResult& r) {
  w.BeginObject().Key("kind").String(Text(r.Kind)).Key("root").String(r.Root);
  w.Key("source").String(r.Source).Key("generations");
  WriteGenerations(w, r.Generations);
  w.Key("recordedFiles").Int(r.RecordedFiles).Key("verifiedFiles").Int(r.VerifiedFiles);
  w.Key("bytes").Int(r.Bytes).Key("failed");
  WriteIssues(w, r.Failed);
  w.Key("missing").Strings(r.Missing, true).Key("newFiles").Strings(r.NewFiles, true);
  w.Key("unverifiable").Strings(r.Unverifiable, true);
  w.Key("chainIssues").Strings(r.ChainIssues, true).Key("skipped").Strings(r.Skipped, true);
  // nestedHistories, formats and notes appear only when non-empty, so readers must treat each of
  // these keys as optional.
  if (!r.NestedHistories.empty()) w.Key("nestedHistories").Strings(r.NestedHistories);
  w.Key("directoryHashesChecked").Int(r.DirectoryHashesChecked);
  if (!r.Formats.empty()) w.Key("formats").Strings(r.Formats);
  if (!r.Notes.empty()) w.Key("notes").Strings(r.Notes);
  w.Key("valid").Bool(r.Valid);
  w.EndObject();
}

std::string ToJSON(const CreateResult& r, int indent) {
  base::JsonWriter w({.indent = indent});
  WriteJson(w, r);
  return w.Take();
}

std::string ToJSON(const VerifyResult& r, int indent) {
  base::JsonWriter w({.indent = indent});
  WriteJson(w, r);
  return w.Take();
}

}  // namespace tallyvane::mhl
