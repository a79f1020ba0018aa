// Copy planning and the copy queue in the dispatcher's table.
#include "desktop/copy_queue.h"
#include "desktop/dispatcher.h"

namespace tallyvane::desktop {

namespace {

template <class T>
std::string listJson(const std::vector<T>& items) {
  base::JsonWriter w;
  w.BeginArray();
  for (const T& item : items) WriteJson(w, item);
  w.EndArray();
  return w.Take();
}

base::Result<CopyPlanRequest> planArg(const Args& a) {
  if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
  auto request = a.Object(0);
  if (!request) return base::Fail(request.error());
  return DecodeCopyPlan(**request);
}

using QueueCall = base::Result<CopyQueueStatus> (*)(DesktopBindings&, const std::string&);

MethodFunc queueById(QueueCall call) {
  return [call](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto id = a.Text(0);
    if (!id) return base::Fail(id.error());
    auto status = call(b, *id);
    if (!status) return base::Fail(status.error());
    return ToJsonText(*status);
  };
}

}  // namespace

void RegisterCopyMethods(MethodTable& t) {
  t.Add("ListDrives", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    auto drives = ListDrives(b.engines());
    if (!drives) return base::Fail(drives.error());
    return listJson(*drives);
  });
  t.Add("NamingPresets", [](DesktopBindings&, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    return listJson(NamingPresets());
  });
  t.Add("PreviewFolderNames", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    auto plan = planArg(a);
    if (!plan) return base::Fail(plan.error());
    return ToJsonText(PreviewFolderNames(b.shellContext(), *plan));
  });
  t.Add("CheckCopy", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    auto plan = planArg(a);
    if (!plan) return base::Fail(plan.error());
    auto check = CheckCopy(b.engines(), b.shellContext(), *plan);
    if (!check) return base::Fail(check.error());
    return ToJsonText(*check);
  });
  t.Add("StartCopyQueue", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto request = a.Object(0);
    if (!request) return base::Fail(request.error());
    auto decoded = DecodeCopyQueueRequest(**request);
    if (!decoded) return base::Fail(decoded.error());
    auto status = StartCopyQueue(b, *decoded);
    if (!status) return base::Fail(status.error());
    return ToJsonText(*status);
  });
  t.Add("GetCopyQueue", queueById(&GetCopyQueue));
  t.Add("CancelCopyQueue", queueById(&CancelCopyQueue));
  t.Add("StopCopyQueueAfterCurrent",
        [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
          if (auto ok = a.Count(2); !ok) return base::Fail(ok.error());
          auto id = a.Text(0);
          if (!id) return base::Fail(id.error());
          if (!a.at(1).is_boolean()) {
            return base::Fail("argument 2 of StopCopyQueueAfterCurrent must be true or false");
          }
          auto status = StopCopyQueueAfterCurrent(b, *id, a.at(1).get<bool>());
          if (!status) return base::Fail(status.error());
          return ToJsonText(*status);
        });
}

}  // namespace tallyvane::desktop
