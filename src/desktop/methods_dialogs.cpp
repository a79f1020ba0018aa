// The native file dialogs in the dispatcher's table.
#include "desktop/dispatcher.h"
#include "desktop/page_writer.h"

namespace tallyvane::desktop {

namespace {

// A chosen path whose bytes are not UTF-8 goes out in its quoted form, as
// every other path from disk does, so that the page can tell it and refuse
// it; U+FFFD in its place would make it a path that does not exist.
base::Result<std::string> quoted(base::Result<std::string> r) {
  if (!r) return base::Fail(r.error());
  base::JsonWriter w = PageJsonWriter();
  w.String(*r);
  return w.Take();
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
    base::JsonWriter w = PageJsonWriter();
    w.Strings(*paths);
    return w.Take();
  });
  t.Add("SaveFile", {Text, Text},
        [](DesktopBindings& b, const Args& a) { return quoted(b.SaveFile(a.Text(0), a.Text(1))); });
  t.Add("ChooseLogoFile", {},
        [](DesktopBindings& b, const Args&) { return quoted(b.ChooseLogoFile()); });
}

}  // namespace tallyvane::desktop
