/*
 * Stands in for the shell's dialogs, tones and toasts, and lets a page test drive them through two
 * extra bridge methods. The hooks from Hooks record each dialog request, tone and toast under mu_,
 * and answer each dialog with the oldest answer queued by PageHostQueueDialog. PageHostRecorded
 * reads all three records back as one JSON object, so a test queues its answers before the action
 * that opens a dialog.
 */
#include "pagehost/recorder.h"

namespace tallyvane::pagehost {

desktop::ShellHooks Recorder::Hooks(
    std::function<void(const std::string&, const std::string&)> emit) {
  desktop::ShellHooks h;
  h.dialog = [this](const desktop::DialogRequest& r) -> base::Result<std::vector<std::string>> {
    std::lock_guard lock(mu_);
    // The request is recorded before the queue is checked, so a dialog is listed even when it is
    // answered as cancelled.
    dialogs_.push_back(r);
    if (answers_.empty()) return std::vector<std::string>{};
    // First in, first out: the first answer queued goes to the next dialog asked.
    std::vector<std::string> answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
  };
  h.completionTone = [this](bool success) {
    std::lock_guard lock(mu_);
    tones_.push_back(success);
  };
  h.toast = [this](const std::string& title, const std::string& body) {
    std::lock_guard lock(mu_);
    toasts_.emplace_back(title, body);
  };
  h.emit = std::move(emit);
  return h;
}

void Recorder::Register(desktop::MethodTable& t) {
  t.Add("PageHostQueueDialog", {desktop::Param::Texts},
        [this](desktop::DesktopBindings&, const desktop::Args& a) -> base::Result<std::string> {
          std::lock_guard lock(mu_);
          answers_.push_back(a.Texts(0));
          // The JSON text null: the call answers with no value.
          return std::string("null");
        });
  t.Add("PageHostRecorded", {},
        [this](desktop::DesktopBindings&, const desktop::Args&) -> base::Result<std::string> {
          // Held for the whole write, so the three lists are read as of one moment, with no hook
          // adding to one halfway.
          std::lock_guard lock(mu_);
          base::JsonWriter w;
          w.BeginObject();
          w.Key("dialogs").BeginArray();
          for (const auto& d : dialogs_) {
            w.BeginObject();
            w.Key("kind").String(d.kind);
            w.Key("title").String(d.title);
            w.Key("defaultName").String(d.defaultName);
            w.Key("filters").Strings(d.filters);
            w.EndObject();
          }
          w.EndArray();
          w.Key("tones").BeginArray();
          // One entry per tone, in the order played: true for success.
          for (bool t : tones_) w.Bool(t);
          w.EndArray();
          w.Key("toasts").BeginArray();
          for (const auto& [title, body] : toasts_) {
            w.BeginObject();
            w.Key("title").String(title);
            w.Key("body").String(body);
            w.EndObject();
          }
          w.EndArray();
          w.EndObject();
          return w.Take();
        });
}

}  // namespace tallyvane::pagehost
