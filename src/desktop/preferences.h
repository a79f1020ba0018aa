// The page's forms of what it remembers for the operator: the copy settings
// and the app preferences. Reading and saving them is the facade's.
#pragma once

#include "appliance/settings.h"
#include "base/error.h"
#include "base/json.h"
#include "base/json_value.h"

namespace tallyvane::desktop {

// The page's form of the preferences: studioLogoPreview is left out when
// empty. (The copy settings' form is the facade's WriteJson.)
void WriteJson(base::JsonWriter& w, const appliance::AppPreferences& p);
// The records as the page sends them; a member of the wrong type is refused.
[[nodiscard]] base::Result<appliance::CopySettings> DecodeCopySettings(const base::JsonValue& v);
[[nodiscard]] base::Result<appliance::AppPreferences> DecodeAppPreferences(
    const base::JsonValue& v);

}  // namespace tallyvane::desktop
