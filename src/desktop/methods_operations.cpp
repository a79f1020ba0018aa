// Operations and the jobs view in the dispatcher's table.
#include "desktop/dispatcher.h"

namespace tallyvane::desktop {

namespace {

using IdCall = base::Result<DesktopOperationStatus> (DesktopBindings::*)(const std::string&);

// Takes a pointer to a DesktopBindings member and calls it on the bindings with the first text
// argument.
MethodFunc byId(IdCall call) {
  return [call](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    auto status = (b.*call)(a.Text(0));
    if (!status) return base::Fail(status.error());
    return ToJsonText(*status);
  };
}

}  // namespace

void RegisterOperationMethods(MethodTable& t) {
  using enum Param;
  // The raw object goes straight to StartOperation, which does its own checks of kind and members.
  t.Add("StartOperation", {Object},
        [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
          auto status = b.StartOperation(a.Object(0));
          if (!status) return base::Fail(status.error());
          return ToJsonText(*status);
        });
  t.Add("GetOperation", {Text}, byId(&DesktopBindings::GetOperation));
  t.Add("CancelOperation", {Text}, byId(&DesktopBindings::CancelOperation));
  // null before the first operation.
  t.Add("LastOperation", {}, [](DesktopBindings& b, const Args&) -> base::Result<std::string> {
    // An empty optional is answered as a successful null, not as an error.
    auto status = b.LastOperation();
    if (!status) return std::string("null");
    return ToJsonText(*status);
  });
}

// Neither jobs call can fail here; their values are written directly with ToJsonText.
void RegisterJobMethods(MethodTable& t) {
  t.Add("ActiveJobs", {}, [](DesktopBindings& b, const Args&) -> base::Result<std::string> {
    return ToJsonText(b.ActiveJobs());
  });
  t.Add("CancelActiveJobs", {}, [](DesktopBindings& b, const Args&) -> base::Result<std::string> {
    return ToJsonText(b.CancelActiveJobs());
  });
}

}  // namespace tallyvane::desktop
