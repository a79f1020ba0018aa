// Preflight: what a verified copy would need on every destination before it
// writes anything (space per volume, files already there, whether the file
// system can hold every file, whether the destination takes and releases a
// new file), and the byte-count text the programs show. The records it
// hands back are in transfer/result.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "platform/volumes.h"
#include "transfer/result.h"

namespace tallyvane::transfer {

// What the preflight reads of a copy plan: the checked sources and
// destinations, each source's top folder name, and the flat list of folders
// and files to copy with their planned sizes.
struct PreflightItem {
  std::string SourceRoot;  // the source this item belongs to
  std::string TopName;     // the name that source is copied as
  std::string Rel;         // path below the source with "/"; empty for its root
  int64_t Size = 0;
  bool Dir = false;
};
struct PreflightPlan {
  std::vector<std::string> Sources;             // absolute, in request order
  std::vector<std::string> Dests;               // absolute, in request order
  std::map<std::string, std::string> TopNames;  // source path -> top name
  std::vector<PreflightItem> Items;
  int64_t Files = 0;
  int64_t Total = 0;
  std::map<std::string, int64_t> Unreadable;  // top name -> unreadable entries
  bool WriteMHL = false;
};

// The preflight of a plan. Fails only with the context's error when it is
// cancelled (checked before every destination and every item); problems are
// in the report.
[[nodiscard]] base::Result<PreflightReport> RunPreflight(const base::Context& ctx,
                                                         const PreflightPlan& plan);

struct Request;
struct plan;

// Plans `request` exactly as a copy would and preflights the plan. A refused
// request (RequestError) or a failed walk is returned unchanged, without a
// report; otherwise the only error is the context's when it is cancelled. A
// report with problems is no error here.
[[nodiscard]] base::Result<PreflightReport> Preflight(const base::Context& ctx,
                                                      const Request& request);
// The same for a plan that already exists (a copy calls it between planning
// and copying).
[[nodiscard]] base::Result<PreflightReport> preflight(const base::Context& ctx, const plan& p);

// The volume query the preflight uses; tests replace it. The default is
// platform::LookupVolumeSpace.
using VolumeSpaceFunc =
    std::function<base::Result<platform::VolumeInfo>(const std::filesystem::path&)>;
extern VolumeSpaceFunc volumeSpace;

// "unknown" below 0, "N bytes" below 1024, else one decimal and the unit in
// steps of 1024: "1.5 KB", "1024.0 KB", "1.0 MB" ... up to PB.
std::string FormatBytes(int64_t n);

// "", "a", "a and b", "a, b and c".
std::string JoinAnd(const std::vector<std::string>& items);

// `size` rounded up to whole clusters; 0 stays 0.
int64_t RoundUp(int64_t size, int64_t cluster);

// True for FAT, FAT12, FAT16 and FAT32 in any letter case (not exFAT).
bool IsFAT(std::string_view file_system);

// Creates and deletes a probe file directly in `destination`. Returns
// whether that worked and, when not, the problem text.
struct ProbeResult {
  bool writable = false;
  std::string problem;
};
ProbeResult ProbeWritable(const std::string& destination);

// A file too large for a FAT volume, by display path.
struct TooLarge {
  std::string path;
  int64_t size = 0;
};
// The problem text for files too large for the FAT volume of `destination`.
std::string FatProblem(const std::string& destination, const std::vector<TooLarge>& items,
                       const platform::VolumeInfo& volume);

}  // namespace tallyvane::transfer
