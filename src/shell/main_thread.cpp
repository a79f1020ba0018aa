#include "shell/main_thread.h"

#include <glib.h>

#include <memory>

namespace tallyvane::shell {
namespace {

gboolean runOnce(gpointer data) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  (*work)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void OnMainThread(std::function<void()> work) {
  auto* owned = new std::function<void()>(std::move(work));
  g_main_context_invoke(nullptr, runOnce, owned);
}

}  // namespace tallyvane::shell
