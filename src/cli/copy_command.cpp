// `drives`: the connected drives as a table or as JSON, with what each one
// is and whether it can take copies; and the texts a copy prints: its
// preflight, durations and its progress line.
#include "cli/copy_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "base/version.h"
#include "base/json.h"
#include "cli/command_context.h"
#include "cli/output.h"
#include "cli/report_command.h"
#include "hash/algorithm.h"
#include "transfer/copy.h"
#include "transfer/preflight.h"
#include "transfer/request.h"

namespace tallyvane::cli {
namespace {

// A name with a newline or a control character is printed quoted, so it
// can never split a progress, problem or summary line.
std::string P(std::string_view text) { return base::PrintableName(text); }

// The characters (code points) of a UTF-8 text, each as its bytes.
std::vector<std::string_view> Characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < text.size();) {
    size_t width = std::max<size_t>(base::DecodeRune(text, i).second, 1);
    out.push_back(text.substr(i, width));
    i += width;
  }
  return out;
}

// The text and blanks up to `width` characters, on the left (`left`) or on
// the right; a longer text is kept whole.
std::string Pad(std::string_view text, size_t width, bool left) {
  size_t count = Characters(text).size();
  std::string blanks(count < width ? width - count : 0, ' ');
  return left ? std::string(text) + blanks : blanks + std::string(text);
}

std::string Row(size_t rootWidth, std::string_view root, std::string_view label,
                std::string_view fs, std::string_view free, std::string_view size,
                std::string_view type) {
  return fmt::format("{} {} {} {} {}  {}\n", Pad(root, rootWidth, true), Pad(label, 20, true),
                     Pad(fs, 6, true), Pad(free, 10, false), Pad(size, 10, false), type);
}

// The text whole up to `max` characters, else its first `head`, "..." and
// its last `tail`.
std::string Shorten(std::string_view text, size_t max, size_t head, size_t tail) {
  std::vector<std::string_view> chars = Characters(text);
  if (chars.size() <= max) return std::string(text);
  std::string out;
  for (size_t i = 0; i < head; ++i) out += chars[i];
  out += "...";
  for (size_t i = chars.size() - tail; i < chars.size(); ++i) out += chars[i];
  return out;
}

std::string TypeText(const transfer::Drive& d) {
  std::string text = d.Type;
  if (!d.BusType.empty()) text += ", " + d.BusType;
  if (d.Removable && d.Type != "removable") text += ", removable";
  if (d.System) text += ", system drive";
  if (d.ReadOnly) text += ", read-only";
  if (!transfer::DestinationUnsuitable(d).empty()) text += ", cannot be a destination";
  if (!d.Model.empty()) text += " (" + d.Model + ")";
  return text;
}

}  // namespace

std::string printPreflight(const transfer::PreflightReport& report) {
  std::string out =
      fmt::format("To copy: {} files, {}\n", report.Files, transfer::FormatBytes(report.Bytes));
  for (const transfer::SourcePlan& s : report.Sources) {
    out += fmt::format("  {} -> {}: {} files, {}", P(s.Source), P(s.Folder), s.Files,
                       transfer::FormatBytes(s.Bytes));
    if (s.Unreadable > 0) {
      out += fmt::format(" ({} item(s) cannot be read and will not be copied)", s.Unreadable);
    }
    out += "\n";
  }
  for (const transfer::DestinationSpace& d : report.Destinations) {
    std::string free =
        d.FreeBytes < 0
            ? "free space unknown"
            : fmt::format("{} free on {}", transfer::FormatBytes(d.FreeBytes), d.VolumeRoot);
    out += fmt::format("  {} {}: needs {}, {}", d.Problem.empty() ? "OK" : "NOT OK", P(d.Root),
                       transfer::FormatBytes(d.NeededBytes), free);
    if (d.ExistingFiles > 0) {
      out +=
          fmt::format(", {} file(s) already there will be checked, not rewritten", d.ExistingFiles);
    }
    if (!d.SameVolumeAs.empty()) {
      out += fmt::format(", shares the volume with {}", fmt::join(d.SameVolumeAs, ", "));
    }
    out += "\n";
  }
  for (const std::string& p : report.Problems) out += fmt::format("  PROBLEM {}\n", P(p));
  for (const std::string& n : report.Notes) out += fmt::format("  NOTE {}\n", P(n));
  return out;
}

std::string formatDuration(double seconds) {
  // Not-a-number and times past any clock (an estimate from a rate near
  // zero) have no whole number of seconds either.
  if (!(seconds >= 0) || seconds >= 9e18) return "unknown";
  // Half a second up; the cast cuts toward zero, which is down here.
  int64_t s = static_cast<int64_t>(seconds + 0.5);
  if (s < 60) return fmt::format("{}s", s);
  if (s < 3600) return fmt::format("{}m{:02}s", s / 60, s % 60);
  return fmt::format("{}h{:02}m", s / 3600, s % 3600 / 60);
}

void progressLine::show(const transfer::Progress& p) {
  std::lock_guard lock(mu_);
  if (p.Phase == transfer::kPhaseScanning || p.Phase == transfer::kPhasePreflight) return;
  std::string speed;
  if (p.BytesPerSecond > 0) {
    speed = transfer::FormatBytes(static_cast<int64_t>(p.BytesPerSecond)) + "/s";
  }
  std::string left;
  if (p.SecondsRemaining >= 0 && p.Phase != transfer::kPhaseDone) {
    left = formatDuration(p.SecondsRemaining) + " left";
  }
  std::string line =
      fmt::format("{:5.1f}%  {}/{} files  {} of {}  {} {} {}  {}", p.Percent, p.FilesDone,
                  p.FilesTotal, transfer::FormatBytes(p.BytesRead),
                  transfer::FormatBytes(p.BytesTotal), Pad(p.Phase, 9, true), Pad(speed, 10, false),
                  Pad(left, 10, false), Shorten(P(p.Path), 40, 18, 19));
  size_t width = Characters(line).size();
  out_("\r" + line + std::string(width < width_ ? width_ - width : 0, ' '));
  width_ = width;
  shown_ = true;
}

void progressLine::finish() {
  std::lock_guard lock(mu_);
  if (shown_) out_("\n");
}

// Drives are mount points here, most of them longer than a drive letter:
// the column is as wide as the longest one, up to 30 characters, and a
// longer one is cut in the middle as labels are, so the columns after it
// stay in line.
constexpr size_t kRootMax = 30;

std::string printDrives(const std::vector<transfer::Drive>& drives) {
  size_t width = 6;
  std::vector<std::string> roots;
  for (const transfer::Drive& d : drives) {
    roots.push_back(Shorten(d.Root, kRootMax, 13, 14));
    width = std::max(width, Characters(roots.back()).size());
  }
  std::string out = Row(width, "DRIVE", "LABEL", "FS", "FREE", "SIZE", "TYPE");
  for (size_t i = 0; i < drives.size(); ++i) {
    const transfer::Drive& d = drives[i];
    if (!d.Ready) {
      out += Row(width, roots[i], "", "", "", "", d.Type + ", not ready (no media?)");
      continue;
    }
    out += Row(width, roots[i], Shorten(d.Label, 20, 8, 9), d.FileSystem,
               transfer::FormatBytes(d.FreeBytes), transfer::FormatBytes(d.TotalBytes),
               TypeText(d));
  }
  return out;
}

namespace {

transfer::Request CopyRequest(const Invocation& inv, std::vector<hash::Algorithm> algorithms) {
  transfer::Request request;
  request.Sources = inv.Args();
  request.Destinations = inv.StringList("to");
  request.Algorithms = std::move(algorithms);
  request.WriteMHL = inv.Bool("mhl");
  request.ToolVersion = std::string(base::kToolVersion);
  std::string name = inv.String("name");
  std::string reel = inv.String("reel");
  std::string card = inv.String("card");
  if (!name.empty() || !reel.empty() || !card.empty()) {
    transfer::Naming naming;
    naming.Template = name;
    naming.Reel = reel;
    naming.Card = card;
    if (inv.Bool("fail-on-name-conflict")) naming.OnConflict = std::string(transfer::kFail);
    request.Naming = naming;
  }
  return request;
}

double Seconds(base::SysTime from, base::SysTime to) {
  return std::chrono::duration<double>(to - from).count();
}

std::string CopySummary(const transfer::Result& r, size_t destinations, bool named) {
  std::string out =
      fmt::format("Copied {} files ({}) to {} destination(s) using {} in {}\n", r.Files,
                  transfer::FormatBytes(r.Bytes), destinations, fmt::join(r.Algorithms, ", "),
                  formatDuration(Seconds(r.StartedAt, r.CompletedAt)));
  if (named) {
    for (const transfer::FolderName& f : r.Folders) {
      out += fmt::format("  {} -> {}", P(f.Source), P(f.Name));
      if (!f.Continued.empty()) {
        out += fmt::format(" (continued an earlier copy of the same source in {})",
                           fmt::join(f.Continued, ", "));
      }
      out += "\n";
    }
  }
  for (const transfer::DestinationResult& d : r.Destinations) {
    out += fmt::format("  {}: {} copied, {} already present, {} verified, {} failed\n", P(d.Root),
                       d.Copied, d.AlreadyThere, d.Verified, d.Failed);
    for (const std::string& g : d.MHLGeneration) out += fmt::format("    ASC MHL {}\n", P(g));
    for (const std::string& n : d.MHLNotWritten) {
      out += fmt::format("    ASC MHL NOT WRITTEN {}\n", P(n));
    }
    if (d.ReadBackCached > 0) {
      out += fmt::format(
          "    NOTE {} file(s) were read back through the file cache, not from the device: {}\n",
          d.ReadBackCached, P(d.ReadBackNote));
    }
  }
  for (const transfer::Issue& i : r.Issues) {
    out += fmt::format("  PROBLEM {} [{}]: {}\n", P(i.Path), P(i.Destination), P(i.Problem));
  }
  return out;
}

}  // namespace

base::Status CopyAction(Invocation& inv) {
  if (inv.Args().empty()) return base::Fail("give at least one source file or folder");
  std::vector<hash::Algorithm> algorithms;
  for (const std::string& name : splitList(inv.StringList("algorithms"))) {
    auto algorithm = hash::ParseAlgorithmStrict(name);
    if (!algorithm) return base::Fail(algorithm.error());
    algorithms.push_back(*algorithm);
  }
  CommandContext ctx(inv.Context());
  transfer::Request request = CopyRequest(inv, std::move(algorithms));
  auto save_report = copyReportSaver(inv);
  if (!save_report) return base::Fail(save_report.error());
  const bool check_only = inv.Bool("check-only");
  const base::SysTime started = base::Now();

  // The sources are walked once: the copy runs the plan its preflight showed.
  auto prepared = transfer::PrepareCopy(ctx.get(), request);
  if (!prepared) {
    // A request that is wrong in itself is the command's mistake, not a copy
    // that failed, so it gets no report.
    if (!check_only && prepared.error().As<transfer::RequestError>() == nullptr) {
      (*save_report)(nullptr, prepared.error(), started);
    }
    return base::Fail(prepared.error());
  }
  const transfer::PreflightReport& report = prepared->Report;
  Out(printPreflight(report));
  if (!report.OK) {
    if (!check_only) (*save_report)(nullptr, transfer::MakePreflightError(report), started);
    return base::Fail(ExitError("the copy was not started", 2));
  }
  if (check_only) return {};

  progressLine line([](std::string_view text) { Err(text); });
  transfer::Request& planned = prepared->Plan.request;
  planned.OnProgress = [&line](const transfer::Progress& p) { line.show(p); };
  planned.ProgressInterval = std::chrono::milliseconds(500);
  bool named = request.Naming.has_value();
  size_t destinations = request.Destinations.size();
  transfer::CopyOutcome outcome = transfer::Copy(ctx.get(), std::move(*prepared));
  line.finish();
  (*save_report)(outcome.Result ? &*outcome.Result : nullptr, outcome.Err, started);
  if (outcome.Err) return base::Fail(*outcome.Err);
  if (!outcome.Result) return base::Fail("the copy gave no result");
  const transfer::Result& result = *outcome.Result;
  Out(CopySummary(result, destinations, named));
  if (!result.Valid) return base::Fail(ExitError("verified copy finished with problems", 2));
  Out("Every copy matched its source.\n");
  return {};
}

base::Status DrivesAction(Invocation& inv) {
  auto drives = transfer::ListDrives();
  if (!drives) return base::Fail(drives.error());
  if (!inv.Bool("json")) {
    Out(printDrives(*drives));
    return {};
  }
  base::JsonWriter w({.indent = 2});
  w.BeginArray();
  for (const transfer::Drive& d : *drives) transfer::WriteJson(w, d);
  w.EndArray();
  Out(w.Take() + "\n");
  return {};
}

}  // namespace tallyvane::cli
