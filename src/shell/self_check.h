// A run that proves the window works end to end, for the tests: with
// TALLYVANE_SELF_TEST naming a folder, the program waits for the page,
// calls Capabilities through the page's bridge, sends the page one event,
// lets the page try to navigate away from itself, writes what came back to
// result.json and a picture of the window to window.png in that folder,
// and closes. With TALLYVANE_SELF_TEST_BUSY naming a file it hashes that
// file instead (from the Verify view), leaves the closing to the test and
// writes the title of each page that loads again to views.txt; with
// TALLYVANE_SELF_TEST_COPY naming a folder it copies that folder's card and
// tells what the page shows each time it loads again; with
// TALLYVANE_SELF_TEST_DIALOG naming a folder it asks twice for a backup
// folder, choosing that folder the first time, and tells where the choosers
// opened; given with a copy, it asks while the copy runs, writes
// dialogs.json and leaves the window open. With TALLYVANE_SELF_TEST_FATAL
// naming a file, once the copy runs and that file exists the check sends a
// fatal message as the toolkit does when it gives up; with
// TALLYVANE_SELF_TEST_FATAL_AGAIN set too, the stop that follows has a
// thread of its own send another and goes on once that one is logged, or,
// set to "stop", sends another itself once its work is done.
#pragma once

namespace tallyvane::shell {

class Window;

void StartSelfTestIfAsked(Window& window);
// 0 when no self-test ran or it passed, 1 when it failed.
int SelfTestStatus();

}  // namespace tallyvane::shell
