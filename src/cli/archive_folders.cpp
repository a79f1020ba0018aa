// The archive subcommands that manage watched folders: add, exclude,
// history, rebuild and remove. Each opens its own store, runs one store
// operation and writes JSON or lines for people; names and paths that hold
// control characters are written quoted, so no line can be forged.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/errors.h"
#include "archive/store.h"
#include "base/format.h"
#include "cli/archive_command.h"
#include "cli/command_context.h"
#include "cli/output.h"

namespace tallyvane::cli {
namespace {

std::string P(std::string_view text) { return base::PrintableName(text); }

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : std::string(sep)) + item;
  return out;
}

// "check finished: 2 files changed." and the like: the kind in words, then
// the first of the check's message, the note and the paths.
std::string RecordWhat(const archive::Record& r) {
  std::string what(archive::Text(r.Kind));
  for (char& c : what) {
    if (c == '_') c = ' ';
  }
  if (r.Check) return what + ": " + r.Check->Message;
  if (!r.Note.empty()) return what + ": " + r.Note;
  if (!r.Paths.empty()) return what + ": " + Join(r.Paths, ", ");
  return what;
}

std::string RecordWho(const archive::Record& r) {
  return r.Via.empty() ? r.By : r.By + " (" + r.Via + ")";
}

}  // namespace

base::Status archiveAdd(Invocation& inv) {
  auto store = openArchiveFor(inv, "command line", false);
  if (!store) return base::Fail(store.error());
  archive::FolderSpec wanted;
  wanted.Name = inv.String("name");
  wanted.Root = inv.String("root");
  wanted.Algorithm = inv.String("algorithm");
  wanted.FromMHL = inv.Bool("from-mhl");
  if (inv.IsSet("exclude")) wanted.Exclude = inv.StringList("exclude");
  CommandContext ctx(inv.Context());
  auto [result, err] = store->addFolder(ctx.get(), std::move(wanted), archiveProgress(inv));
  // A folder added is shown even when a step after its record failed.
  if (result.Folder.ID.empty()) return base::Fail(archiveError(*err));
  if (inv.Bool("json")) {
    printArchiveJSON([&](base::JsonWriter& w) { WriteJson(w, result); });
  } else {
    Out(fmt::format("{}\nFolder id: {}\n", P(result.Message), result.Folder.ID));
  }
  if (err) return base::Fail(archiveError(*err));
  return {};
}

base::Status archiveExclude(Invocation& inv) {
  auto store = openArchiveFor(inv, "command line", false);
  if (!store) return base::Fail(store.error());
  auto folder = store->Folder(inv.String("folder"));
  if (!folder) return base::Fail(archiveError(folder.error()));
  // Set when the exclusions were recorded and a step after that failed:
  // they are in effect all the same, so they are shown before it.
  std::optional<base::Error> err;
  if (inv.Bool("defaults") || inv.IsSet("set")) {
    auto [updated, failed] = store->setExclusions(
        folder->ID, inv.Bool("defaults") ? archive::DefaultExclusions() : inv.StringList("set"));
    if (updated.ID.empty()) return base::Fail(archiveError(*failed));
    folder = std::move(updated);
    err = std::move(failed);
  }
  if (inv.Bool("json")) {
    printArchiveJSON([&](base::JsonWriter& w) { w.Strings(folder->Exclude); });
  } else if (folder->Exclude.empty()) {
    Out("Nothing is excluded.\n");
  } else {
    std::string out;
    for (const std::string& pattern : folder->Exclude) out += P(pattern) + "\n";
    Out(out);
  }
  if (err) return base::Fail(archiveError(*err));
  return {};
}

base::Status archiveHistory(Invocation& inv) {
  auto store = openArchiveFor(inv, "command line", false);
  if (!store) return base::Fail(store.error());
  int64_t limit = inv.Int("limit");
  int n = static_cast<int>(std::clamp<int64_t>(limit, 0, INT32_MAX));
  auto page = store->History(inv.String("folder"), n);
  if (!page) return base::Fail(archiveError(page.error()));
  if (page->err) return base::Fail(archiveError(*page->err));
  if (inv.Bool("json")) {
    printArchiveJSON([&](base::JsonWriter& w) {
      w.BeginObject();
      w.Key("notes").Strings(page->notes, true);
      w.Key("records").BeginArray();
      for (const archive::Record& r : page->records) WriteJson(w, r);
      w.EndArray();
      w.EndObject();
    });
    return {};
  }
  std::string out;
  for (const archive::Record& r : page->records) {
    out += fmt::format("{}  {}  {}\n", isoTime(r.Time), P(RecordWho(r)), P(RecordWhat(r)));
  }
  for (const std::string& note : page->notes) out += fmt::format("Note: {}\n", P(note));
  Out(out);
  return {};
}

base::Status archiveRebuild(Invocation& inv) {
  auto store = openArchiveFor(inv, "command line", false);
  if (!store) return base::Fail(store.error());
  CommandContext ctx(inv.Context());
  auto [result, err] =
      store->Rebuild(ctx.get(), inv.String("folder"), inv.Bool("from-mhl"), archiveProgress(inv));
  // A rebuild recorded is shown even when a step after its record failed.
  if (result.Folder.ID.empty()) return base::Fail(archiveError(*err));
  if (inv.Bool("json")) {
    printArchiveJSON([&](base::JsonWriter& w) { WriteJson(w, result); });
  } else {
    Out(P(result.Message) + "\n");
  }
  if (err) return base::Fail(archiveError(*err));
  return {};
}

base::Status archiveRemove(Invocation& inv) {
  auto store = openArchiveFor(inv, "command line", false);
  if (!store) return base::Fail(store.error());
  auto folder = store->Folder(inv.String("folder"));
  if (!folder && folder.error().Is(archive::ErrNoFolder())) {
    // The same removal run again after it was stopped finishes it.
    if (auto stopped = store->StoppedRemoval(inv.String("folder"))) folder = std::move(*stopped);
  }
  if (!folder) return base::Fail(archiveError(folder.error()));
  CommandContext ctx(inv.Context());
  platform::TaskScheduler scheduler = archiveHooks().newTaskScheduler();
  if (auto st = scheduler.Remove(ctx.get(), folder->ID); !st) {
    return base::Fail(archiveError(st.error()));
  }
  if (auto st = store->RemoveFolder(folder->ID); !st) return base::Fail(archiveError(st.error()));
  // A removal stopped after its settings went knows its folder by id only.
  const std::string& name = folder->Name.empty() ? folder->ID : folder->Name;
  Out(fmt::format("{} is no longer watched. Its files were not touched.\n", P(name)));
  return {};
}

}  // namespace tallyvane::cli
