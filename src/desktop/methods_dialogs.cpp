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
  return [call](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto title = a.Text(0);
    if (!title) return base::Fail(title.error());
    return quoted((b.*call)(*title));
  };
}

}  // namespace

void RegisterDialogMethods(MethodTable& t) {
  t.Add("SelectFile", titleDialog(&DesktopBindings::SelectFile));
  t.Add("SelectFolder", titleDialog(&DesktopBindings::SelectFolder));
  t.Add("SelectFiles", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto title = a.Text(0);
    if (!title) return base::Fail(title.error());
    auto paths = b.SelectFiles(*title);
    if (!paths) return base::Fail(paths.error());
    base::JsonWriter w;
    w.Strings(*paths);
    return w.Take();
  });
  t.Add("SaveFile", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(2); !ok) return base::Fail(ok.error());
    auto title = a.Text(0);
    if (!title) return base::Fail(title.error());
    auto name = a.Text(1);
    if (!name) return base::Fail(name.error());
    return quoted(b.SaveFile(*title, *name));
  });
  t.Add("ChooseLogoFile", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    return quoted(b.ChooseLogoFile());
  });
}

}  // namespace tallyvane::desktop
