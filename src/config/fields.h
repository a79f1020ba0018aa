// The one description of the settings file's keys, in field order, walked by
// the YAML and JSON readers and writers alike.
#pragma once

#include "config/config.h"

namespace tallyvane::config {

inline constexpr bool kOmitEmpty = true;

// `C` is Config for readers and const Config for writers. The visitor offers
// Text, Bool, Int, Texts and Object(key, body).
template <class C, class V>
void VisitConfig(C& c, V& v) {
  v.Text("version", c.Version);
  v.Object("defaults", [&] {
    v.Text("algorithm", c.Defaults.Algorithm);
    v.Text("output_format", c.Defaults.OutputFormat);
    v.Bool("show_progress", c.Defaults.ShowProgress);
    v.Bool("copy_to_clipboard", c.Defaults.CopyToClipboard);
    v.Bool("verbose_logging", c.Defaults.VerboseLogging);
    v.Bool("recursive_mode", c.Defaults.RecursiveMode);
  });
  v.Object("gui", [&] {
    v.Text("theme", c.GUI.Theme);
    v.Object("window", [&] {
      v.Int("width", c.GUI.Window.Width);
      v.Int("height", c.GUI.Window.Height);
    });
    v.Bool("auto_hash_on_drop", c.GUI.AutoHashOnDrop);
    v.Bool("play_completion_sound", c.GUI.PlayCompletionSound);
    v.Text("studio_name", c.GUI.StudioName, kOmitEmpty);
    v.Text("studio_logo_path", c.GUI.StudioLogoPath, kOmitEmpty);
    v.Int("recent_files_limit", c.GUI.RecentFilesLimit);
  });
  v.Object("notifications", [&] {
    v.Bool("enabled", c.Notifications.Enabled);
    v.Text("default_level", c.Notifications.DefaultLevel);
    v.Object("channels", [&] {
      v.Object("desktop", [&] { v.Bool("enabled", c.Notifications.Channels.Desktop.Enabled); });
      v.Object("email", [&] { v.Bool("enabled", c.Notifications.Channels.Email.Enabled); });
      v.Object("sound", [&] { v.Bool("enabled", c.Notifications.Channels.Sound.Enabled); });
    });
    v.Object("history", [&] { v.Bool("enabled", c.Notifications.History.Enabled); });
  });
  v.Object("security", [&] {
    v.Text("max_file_size", c.Security.MaxFileSize);
    v.Int("max_path_length", c.Security.MaxPathLength);
    v.Texts("blocked_paths", c.Security.BlockedPaths);
  });
  v.Object("logging", [&] {
    v.Text("level", c.Logging.Level);
    v.Bool("console", c.Logging.Console);
    v.Object("file", [&] { v.Bool("enabled", c.Logging.File.Enabled); });
  });
  v.Object("algorithms", [&] { v.Texts("preferred_order", c.Algorithms.PreferredOrder); });
}

}  // namespace tallyvane::config
