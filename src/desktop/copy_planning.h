// Copy planning: the plan the page builds before a multi-card copy (cards,
// destinations, algorithms, naming), the drive list with the reasons a
// drive is not offered as a backup, the folder names each source will get,
// and a dry run of the whole plan. The queue starts exactly the requests
// that transferRequests makes here, so a plan the dry run accepts is the
// plan that runs. Nothing here writes to disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "desktop/engines.h"
#include "transfer/drives.h"
#include "transfer/naming.h"
#include "transfer/request.h"
#include "transfer/result.h"

namespace tallyvane::desktop {

class DesktopBindings;

struct CopyCard {
  std::string Name;
  std::vector<std::string> Sources;
  std::string Reel;
  std::string Card;
};

struct CopyNaming {
  std::string Template;  // a preset name or a token template; empty: "label"
  bool FailOnConflict = false;
};

struct CopyPlanRequest {
  std::vector<CopyCard> Cards;
  std::vector<std::string> Destinations;
  std::vector<std::string> Algorithms;
  bool WriteMHL = false;
  CopyNaming Naming;
};

// Reads the plan's keys from a request object; absent keys keep their zero
// value, a key of the wrong type is refused naming the key.
[[nodiscard]] base::Result<CopyPlanRequest> DecodeCopyPlan(const base::JsonValue& j);
// The text under `key` of an object; "" when absent or null.
[[nodiscard]] base::Result<std::string> OptionalText(const base::JsonValue& j,
                                                     std::string_view key);

struct DesktopDrive {
  transfer::Drive Drive;
  std::string DestinationNote;
  bool NotDestination = false;
};
void WriteJson(base::JsonWriter& w, const DesktopDrive& d);

struct FolderAtDestination {
  std::string Destination;
  std::string Path;
  std::string State;  // "new", "exists", "taken", "continue", "renamed"
  std::string Note;
};

struct FolderPreview {
  std::string Source;
  std::string Name;
  std::string Wanted;
  bool SingleFile = false;
  std::vector<FolderAtDestination> Destinations;
  std::string Conflict;
  std::string Error;
};

struct CardPreview {
  int Index = 0;
  std::string Name;
  std::vector<FolderPreview> Folders;
};

struct FolderNamePreview {
  std::vector<CardPreview> Cards;
};
void WriteJson(base::JsonWriter& w, const FolderNamePreview& p);

struct CardCheck {
  int Index = 0;
  std::string Name;
  int64_t Files = 0;
  int64_t Bytes = 0;
  std::vector<std::string> Folders;
  int64_t Unreadable = 0;
  std::string Error;
};

struct DestinationCheck {
  std::string Root;
  std::string VolumeRoot;
  int64_t FreeBytes = -1;
  int64_t TotalBytes = -1;
  int64_t NeededBytes = 0;
  int64_t ShortBytes = 0;
  int64_t ExistingFiles = 0;
  bool Writable = true;
  bool SystemDrive = false;
  std::string Problem;
  std::string Note;
};

struct CopyCheck {
  bool OK = false;
  std::vector<std::string> Problems;
  std::vector<std::string> Notes;
  int64_t Files = 0;
  int64_t Bytes = 0;
  std::vector<DestinationCheck> Destinations;
  std::vector<CardCheck> Cards;
};
void WriteJson(base::JsonWriter& w, const CopyCheck& c);

// The sentence for a destination on the operating system's own drive.
extern const std::string_view kSystemDriveNote;

// The page's methods.
[[nodiscard]] base::Result<std::vector<DesktopDrive>> ListDrives(const Engines& engines);
std::vector<transfer::NamingPreset> NamingPresets();
FolderNamePreview PreviewFolderNames(const base::Context& ctx, const CopyPlanRequest& plan);
[[nodiscard]] base::Result<CopyCheck> CheckCopy(const Engines& engines, const base::Context& ctx,
                                                const CopyPlanRequest& plan);

// Helpers the queue shares.
std::vector<std::string> cleanList(const std::vector<std::string>& items);
std::string cardLabel(std::string_view name, const std::vector<std::string>& sources,
                      std::string_view reel, std::string_view card);
transfer::Naming naming(const CopyPlanRequest& plan, const CopyCard& card);
[[nodiscard]] base::Result<std::vector<transfer::Request>> transferRequests(
    const CopyPlanRequest& plan);
// True when `path` lies on the same mounted file system as "/"; false when
// it cannot be looked up.
bool onSystemDrive(std::string_view path);
std::vector<DesktopDrive> describeDesktopDrives(const std::vector<transfer::Drive>& drives);
// One form of a destination for comparing two of them: absolute and
// lexically clean, so "/mnt/b/" and "/mnt/b" are the same destination.
std::string sameDestinationKey(std::string_view destination);

}  // namespace tallyvane::desktop
