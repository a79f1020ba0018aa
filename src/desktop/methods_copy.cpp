// Copy planning and the copy queue in the dispatcher's table.
#include "desktop/copy_queue.h"
#include "desktop/dispatcher.h"
#include "desktop/page_writer.h"

namespace tallyvane::desktop {

namespace {

// Writes each item through the WriteJson overload for T inside one page-writer array. An empty
// vector yields [].
template <class T>
std::string listJson(const std::vector<T>& items) {
  base::JsonWriter w = PageJsonWriter();
  w.BeginArray();
  for (const T& item : items) WriteJson(w, item);
  w.EndArray();
  return w.Take();
}

using QueueCall = base::Result<CopyQueueStatus> (*)(DesktopBindings&, const std::string&);

// Adapts any free function that takes the bindings and a queue id; its status is written or its
// error forwarded.
MethodFunc queueById(QueueCall call) {
  return [call](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    auto status = call(b, a.Text(0));
    if (!status) return base::Fail(status.error());
    return ToJsonText(*status);
  };
}

}  // namespace

void RegisterCopyMethods(MethodTable& t) {
  using enum Param;
  // Drive listing reads the engines and can fail; on success the drives go out as a JSON array.
  t.Add("ListDrives", {}, [](DesktopBindings& b, const Args&) -> base::Result<std::string> {
    auto drives = ListDrives(b.engines());
    if (!drives) return base::Fail(drives.error());
    return listJson(*drives);
  });
  t.Add("NamingPresets", {}, [](DesktopBindings&, const Args&) -> base::Result<std::string> {
    return listJson(NamingPresets());
  });
  // After a successful decode, PreviewFolderNames returns a plain value, so the only failure is a
  // bad plan object.
  t.Add("PreviewFolderNames", {Object},
        [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
          auto plan = DecodeCopyPlan(a.Object(0));
          if (!plan) return base::Fail(plan.error());
          return ToJsonText(PreviewFolderNames(b.shellContext(), *plan));
        });
  // Two failure points: the plan decode, then the check itself. Either error is returned as it is.
  t.Add("CheckCopy", {Object}, [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    auto plan = DecodeCopyPlan(a.Object(0));
    if (!plan) return base::Fail(plan.error());
    auto check = CheckCopy(b.engines(), b.shellContext(), *plan);
    if (!check) return base::Fail(check.error());
    return ToJsonText(*check);
  });
  t.Add("StartCopyQueue", {Object},
        [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
          // The request is decoded before StartCopyQueue runs, so a malformed request never starts
          // a queue.
          auto decoded = DecodeCopyQueueRequest(a.Object(0));
          if (!decoded) return base::Fail(decoded.error());
          auto status = StartCopyQueue(b, *decoded);
          if (!status) return base::Fail(status.error());
          return ToJsonText(*status);
        });
  // GetCopyQueue and CancelCopyQueue share the QueueCall signature, so one adapter serves both.
  t.Add("GetCopyQueue", {Text}, queueById(&GetCopyQueue));
  t.Add("CancelCopyQueue", {Text}, queueById(&CancelCopyQueue));
  // The flag in position 1 goes to StopCopyQueueAfterCurrent along with the queue id.
  t.Add("StopCopyQueueAfterCurrent", {Text, Flag},
        [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
          auto status = StopCopyQueueAfterCurrent(b, a.Text(0), a.Flag(1));
          if (!status) return base::Fail(status.error());
          return ToJsonText(*status);
        });
}

}  // namespace tallyvane::desktop
