/*
 * Plays the end-of-queue sound on the main thread through libcanberra's GTK context, and beeps the
 * default display when no context exists or playback fails.
 */
#include "shell/tones.h"

#include <canberra-gtk.h>
#include <gtk/gtk.h>

#include "shell/main_thread.h"

namespace tallyvane::shell {

void PlayCompletionTone(bool success) {
  OnMainThread([success] {
    const char* id = success ? "complete" : "dialog-warning";
    ca_context* context = ca_gtk_context_get();
    // A missing context is given CA_ERROR_NOTAVAILABLE, so both failure paths reach the single
    // beep below.
    int played = context ? ca_context_play(context, 0, CA_PROP_EVENT_ID, id, CA_PROP_EVENT_DESCRIPTION,
                                           success ? "Copy finished" : "Copy needs attention", nullptr)
                         : CA_ERROR_NOTAVAILABLE;
    if (played != CA_SUCCESS) {
      if (GdkDisplay* display = gdk_display_get_default()) gdk_display_beep(display);
    }
  });
}

}  // namespace tallyvane::shell
