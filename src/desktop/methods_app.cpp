// The About screen's calls: the program's name and version, and the update
// check.
#include "desktop/copy_operations.h"
#include "desktop/dispatcher.h"
#include "updates/updates.h"

namespace tallyvane::desktop {

void RegisterAppMethods(MethodTable& t) {
  t.Add("AppInfo", {}, [](DesktopBindings&, const Args&) -> base::Result<std::string> {
    return ToJsonText(AppInfo{"Tallyvane", std::string(updates::kCurrentVersion),
                              std::string(updates::kProductURL)});
  });
  t.Add("CheckForUpdates", {}, [](DesktopBindings& b, const Args&) -> base::Result<std::string> {
    auto r = updates::Check(b.shellContext(), b.engines().updateFeed);
    if (!r) return base::Fail(r.error());
    return ToJsonText(*r);
  });
}

}  // namespace tallyvane::desktop
