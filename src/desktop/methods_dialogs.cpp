// The native file dialogs in the dispatcher's table.
#include "desktop/dispatcher.h"

namespace tallyvane::desktop {

namespace {

base::Result<std::string> quoted(base::Result<std::string> r) {
  if (!r) return base::Fail(r.error());
  return base::JsonQuote(*r);
}

using TitleCall = base::Result<std::string> (DesktopBindings::*)(const std::string&);

MethodFunc titleDialog(TitleCall call) {
  return [call](DesktopBindings& b, const Args& a) { return quoted((b.*call)(a.Text(0))); };
}

}  // namespace

void RegisterDialogMethods(MethodTable& t) {
  using enum Param;
  t.Add("SelectFile", {Text}, titleDialog(&DesktopBindings::SelectFile));
  t.Add("SelectFolder", {Text}, titleDialog(&DesktopBindings::SelectFolder));
  t.Add("SelectFiles", {Text}, [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    auto paths = b.SelectFiles(a.Text(0));
    if (!paths) return base::Fail(paths.error());
    base::JsonWriter w;
    w.Strings(*paths);
    return w.Take();
  });
  t.Add("SaveFile", {Text, Text},
        [](DesktopBindings& b, const Args& a) { return quoted(b.SaveFile(a.Text(0), a.Text(1))); });
  t.Add("ChooseLogoFile", {},
        [](DesktopBindings& b, const Args&) { return quoted(b.ChooseLogoFile()); });
}

}  // namespace tallyvane::desktop
