// Operations and the jobs view in the dispatcher's table.
#include "desktop/dispatcher.h"

namespace tallyvane::desktop {

namespace {

using IdCall = base::Result<DesktopOperationStatus> (DesktopBindings::*)(const std::string&);

MethodFunc byId(IdCall call) {
  return [call](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto id = a.Text(0);
    if (!id) return base::Fail(id.error());
    auto status = (b.*call)(*id);
    if (!status) return base::Fail(status.error());
    return ToJsonText(*status);
  };
}

}  // namespace

void RegisterOperationMethods(MethodTable& t) {
  t.Add("StartOperation", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto request = a.Object(0);
    if (!request) return base::Fail(request.error());
    auto status = b.StartOperation(**request);
    if (!status) return base::Fail(status.error());
    return ToJsonText(*status);
  });
  t.Add("GetOperation", byId(&DesktopBindings::GetOperation));
  t.Add("CancelOperation", byId(&DesktopBindings::CancelOperation));
}

void RegisterJobMethods(MethodTable& t) {
  t.Add("ActiveJobs", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    return ToJsonText(b.ActiveJobs());
  });
  t.Add("CancelActiveJobs", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    return ToJsonText(b.CancelActiveJobs());
  });
}

}  // namespace tallyvane::desktop
