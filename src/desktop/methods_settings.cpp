// Presets, remembered copy settings, app preferences and the support text
// in the dispatcher's table.
#include "appliance/settings.h"
#include "desktop/dispatcher.h"
#include "desktop/page_writer.h"
#include "desktop/preferences.h"
#include "desktop/presets.h"
#include "desktop/support_info.h"

namespace tallyvane::desktop {

namespace {

// Like ToJsonText, but also finding this area's writers for the facade's
// records, which argument lookup alone would not.
template <class T>
std::string jsonText(const T& value) {
  base::JsonWriter w = PageJsonWriter();
  WriteJson(w, value);
  return w.Take();
}

template <class T>
base::Result<std::string> answer(base::Result<T> r) {
  if (!r) return base::Fail(r.error());
  return jsonText(*r);
}

// A method of one record argument: decodes it, calls, writes the answer.
template <class Decode, class Call>
MethodFunc recordCall(Decode decode, Call call) {
  return [decode, call](DesktopBindings&, const Args& a) -> base::Result<std::string> {
    auto rec = decode(a.Object(0));
    if (!rec) return base::Fail(rec.error());
    return answer(call(*rec));
  };
}

}  // namespace

void RegisterSettingsMethods(MethodTable& t) {
  using enum Param;
  t.Add("CopyPresets", {}, [](DesktopBindings&, const Args&) -> base::Result<std::string> {
    return jsonText(loadCopyPresets());
  });
  t.Add("SaveCopyPreset", {Object}, recordCall(DecodeCopyPreset, saveCopyPreset));
  t.Add("DeleteCopyPreset", {Text},
        [](DesktopBindings&, const Args& a) { return answer(deleteCopyPreset(a.Text(0))); });
  t.Add("CopySettings", {}, [](DesktopBindings&, const Args&) -> base::Result<std::string> {
    return jsonText(appliance::loadCopySettings());
  });
  t.Add("SaveCopySettings", {Object}, recordCall(DecodeCopySettings, appliance::SaveCopySettings));
  t.Add("AppPreferences", {}, [](DesktopBindings&, const Args&) -> base::Result<std::string> {
    return jsonText(appliance::loadAppPreferences());
  });
  t.Add("SaveAppPreferences", {Object},
        recordCall(DecodeAppPreferences, appliance::SaveAppPreferences));
  t.Add("SupportInfo", {}, [](DesktopBindings& b, const Args&) -> base::Result<std::string> {
    return jsonText(gatherSupportInfo(b));
  });
  t.Add("ExportSupportInfo", {},
        [](DesktopBindings& b, const Args&) { return answer(exportSupportInfo(b)); });
}

}  // namespace tallyvane::desktop
