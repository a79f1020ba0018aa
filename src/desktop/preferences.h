// Saving what the page remembers for the operator: the copy settings
// ("copy-settings.json") and the app preferences (the "gui" section of the
// settings file). The formats, readers and locks are the facade's.
#pragma once

#include "appliance/settings.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_value.h"

namespace tallyvane::desktop {

// The page's forms: defaultReportFolder and studioLogoPreview are left out
// when empty.
void WriteJson(base::JsonWriter& w, const appliance::CopySettings& s);
void WriteJson(base::JsonWriter& w, const appliance::AppPreferences& p);
// The records as the page sends them; a member of the wrong type is refused.
base::Result<appliance::CopySettings> DecodeCopySettings(const base::JsonValue& v);
base::Result<appliance::AppPreferences> DecodeAppPreferences(const base::JsonValue& v);

// The exact bytes of "copy-settings.json" for a record.
std::string encodeCopySettingsFile(const appliance::CopySettings& s);

// Cleans and stores the copy settings; answers them as stored, with the
// default report folder filled in.
base::Result<appliance::CopySettings> saveCopySettings(appliance::CopySettings s);
// Cleans, checks and stores the preferences under the preferences lock;
// answers them as stored, with the logo preview when the logo was read.
base::Result<appliance::AppPreferences> saveAppPreferences(const appliance::AppPreferences& p);

}  // namespace tallyvane::desktop
