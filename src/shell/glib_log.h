// Messages of GTK, GLib and WebKit reach the application log: warnings as
// WARN lines, criticals as ERROR lines, and a fatal error as an ERROR line
// after which the program ends with status 1. Debug and info messages are
// dropped.
#pragma once

namespace tallyvane::shell {

void RouteToolkitMessages();

}  // namespace tallyvane::shell
