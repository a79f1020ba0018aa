// Presets, remembered copy settings, app preferences and the support text
// in the dispatcher's table.
#include "appliance/settings.h"
#include "desktop/dispatcher.h"
#include "desktop/preferences.h"
#include "desktop/presets.h"
#include "desktop/support_info.h"

namespace tallyvane::desktop {

namespace {

// Like ToJsonText, but also finding this area's writers for the facade's
// records, which argument lookup alone would not.
template <class T>
std::string jsonText(const T& value) {
  base::JsonWriter w;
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
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto obj = a.Object(0);
    if (!obj) return base::Fail(obj.error());
    auto rec = decode(**obj);
    if (!rec) return base::Fail(rec.error());
    return answer(call(*rec));
  };
}

}  // namespace

void RegisterSettingsMethods(MethodTable& t) {
  t.Add("CopyPresets", [](DesktopBindings&, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    return jsonText(loadCopyPresets());
  });
  t.Add("SaveCopyPreset", recordCall(DecodeCopyPreset, saveCopyPreset));
  t.Add("DeleteCopyPreset", [](DesktopBindings&, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto id = a.Text(0);
    if (!id) return base::Fail(id.error());
    return answer(deleteCopyPreset(*id));
  });
  t.Add("CopySettings", [](DesktopBindings&, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    return jsonText(appliance::loadCopySettings());
  });
  t.Add("SaveCopySettings", recordCall(DecodeCopySettings, appliance::SaveCopySettings));
  t.Add("AppPreferences", [](DesktopBindings&, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    return jsonText(appliance::loadAppPreferences());
  });
  t.Add("SaveAppPreferences", recordCall(DecodeAppPreferences, appliance::SaveAppPreferences));
  t.Add("SupportInfo", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    return jsonText(gatherSupportInfo(b));
  });
  t.Add("ExportSupportInfo", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    return answer(exportSupportInfo(b));
  });
}

}  // namespace tallyvane::desktop
