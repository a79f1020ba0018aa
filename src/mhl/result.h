// The records the ASC MHL engine hands back: what a new generation recorded
// and what a verification found, with their JSON forms, the per-path issue
// both use and the progress callback both report through. Reports and
// evidence read these without the engine itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace tallyvane::mhl {

// (phase, path, bytes done, bytes total)
using ProgressFunc = std::function<void(const std::string&, const std::string&, int64_t, int64_t)>;

// What a verification read: a folder's ASC MHL history ("ascmhl"), one ASC
// MHL manifest on its own ("ascmhl-manifest") or an MHL 1.1 file
// ("mhl-1.1"). Those texts are what the JSON and the command line carry.
enum class RecordKind : uint8_t { History, Manifest, Legacy };
std::string_view Text(RecordKind k);

// One problem with one path.
struct Issue {
  std::string Path;
  std::string Problem;
  std::string Kind;  // "file", or one of verification's kinds
};

// The summary of one generation.
struct GenerationInfo {
  int64_t Sequence = 0;
  std::string File;
  std::string Created;
  std::string Tool;
  std::string Process;
  int64_t Files = 0;
  std::string History;  // the nested history's Rel; empty for the top history
};

struct CreateResult {
  std::string Root;
  std::string GenerationFile;
  int64_t Generation = 0;
  std::vector<std::string> NestedGenerations;
  std::vector<std::string> Formats;
  int64_t Files = 0;
  int64_t Bytes = 0;
  int64_t NewFiles = 0;
  int64_t VerifiedFiles = 0;
  std::vector<Issue> Failed;
  std::vector<std::string> Missing;
  std::vector<std::string> Skipped;
  std::vector<std::string> ChainIssues;
  bool Valid = false;
};

struct VerifyResult {
  RecordKind Kind = RecordKind::History;
  std::string Root;
  std::string Source;
  std::vector<GenerationInfo> Generations;
  int64_t RecordedFiles = 0;
  int64_t VerifiedFiles = 0;
  int64_t Bytes = 0;
  std::vector<Issue> Failed;
  std::vector<std::string> Missing;
  std::vector<std::string> NewFiles;
  std::vector<std::string> Unverifiable;
  std::vector<std::string> ChainIssues;
  std::vector<std::string> Skipped;
  std::vector<std::string> NestedHistories;
  int64_t DirectoryHashesChecked = 0;
  std::vector<std::string> Formats;
  std::vector<std::string> Notes;
  bool Valid = false;

  // Inserts a format name keeping Formats sorted and without repeats.
  void addFormat(const std::string& name);
};

// JSON of a result with the keys the front ends and reports read.
std::string ToJSON(const CreateResult& r, int indent = 0);
std::string ToJSON(const VerifyResult& r, int indent = 0);
// The same, through a writer of the caller's options (the window's keeps
// names that are not UTF-8 in their quoted form).
void WriteJson(base::JsonWriter& w, const CreateResult& r);
void WriteJson(base::JsonWriter& w, const VerifyResult& r);
// A list of issues as JSON: null when empty.
void WriteIssues(base::JsonWriter& w, const std::vector<Issue>& issues);

}  // namespace tallyvane::mhl
