// The archive screens' calls: each passes its arguments to the facade's
// archive operations unchanged and answers the facade's result or error.
// The default exclusions and the ASC MHL history test are answered here.
#include <memory>
#include <mutex>

#include "archive/mhl_baseline.h"
#include "archive/records.h"
#include "archive/schedule.h"
#include "archive/store.h"
#include "base/json_read.h"
#include "desktop/dispatcher.h"
#include "notifications/toast.h"

namespace tallyvane::desktop {

namespace {

using nlohmann::json;

// Returns the facade's error unchanged on failure; on success, writes the value with ToJsonText.
template <class T>
base::Result<std::string> answer(const base::Result<T>& r) {
  if (!r) return base::Fail(r.error());
  return ToJsonText(*r);
}

// The archive notifier: the host's toast when it has one, else one toast
// sender for the process, made on first use.
archive::Notifier archiveNotifier(const DesktopBindings& b) {
  // The host's toast hook returns nothing, so the notifier built from it always reports success.
  if (b.hooks().toast) {
    auto toast = b.hooks().toast;
    return [toast](const std::string& title, const std::string& body) -> base::Status {
      toast(title, body);
      return {};
    };
  }
  // Without a host hook, every notifier from this branch shares one static sender. It lives for
  // the rest of the process, and the notifier reports whatever Send returns.
  return [](const std::string& title, const std::string& body) -> base::Status {
    static std::once_flag once;
    static std::unique_ptr<notifications::ToastSender> sender;
    // call_once makes exactly one sender even when two notifications first arrive on different
    // threads at once.
    std::call_once(once, [] { sender = notifications::NewToastSender(); });
    return sender->Send(notifications::Alert{title, body});
  };
}

using IdCall = std::function<base::Result<std::string>(appliance::ServiceFacade&, DesktopBindings&,
                                                        const std::string&)>;
// Adapts a call that takes the facade, the bindings and the first text argument. The bindings are
// passed so a call can also reach shellContext.
MethodFunc byId(IdCall call) {
  return [call](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    return call(*b.localOperations(), b, a.Text(0));
  };
}

// Folder id and a list of texts.
using ListCall = std::function<base::Result<std::string>(appliance::ServiceFacade&,
                                                          const std::string&,
                                                          const std::vector<std::string>&)>;
// Unlike byId, the call gets no bindings: only the folder id from the first argument and the list
// from the second.
MethodFunc idAndList(ListCall call) {
  return [call](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    return call(*b.localOperations(), a.Text(0), a.Texts(1));
  };
}

}  // namespace

// Each entry names a method and the kinds of its parameters in order. Args' Text, Texts, Integer,
// Object and Flag read them back by that position.
void RegisterArchiveMethods(MethodTable& t) {
  using enum Param;
  t.Add("ArchiveFolders", {}, [](DesktopBindings& b, const Args&) -> base::Result<std::string> {
    return answer(b.localOperations()->ArchiveFolders());
  });
  // The query is decoded before the facade is reached. A malformed query object fails here, and
  // the facade is never called.
  t.Add("ArchiveFindings", {Text, Object},
        [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
          auto query = archive::DecodeFindingQuery(a.Object(1));
          if (!query) return base::Fail(query.error());
          return answer(b.localOperations()->ArchiveFindings(a.Text(0), *query));
        });
  // No return type is written, so it is deduced from answer, which yields
  // base::Result<std::string>.
  t.Add("ArchiveHistory", {Text, Integer}, [](DesktopBindings& b, const Args& a) {
    return answer(b.localOperations()->ArchiveHistory(a.Text(0), a.Integer(1)));
  });
  t.Add("ArchiveDefaultExclusions", {},
        [](DesktopBindings&, const Args&) -> base::Result<std::string> {
          // Serialized with nlohmann::json directly rather than through the page writer, and
          // answered without the facade.
          return json(archive::DefaultExclusions()).dump();
        });
  t.Add("ArchiveHasMHLHistory", {Text},
        [](DesktopBindings&, const Args& a) -> base::Result<std::string> {
          // Answered locally from the path text as a bare JSON boolean; this method cannot fail.
          return archive::HasMHLHistory(a.Text(0)) ? "true" : "false";
        });
  // Task status needs the shell context, which is why byId hands the bindings to the call.
  t.Add("ArchiveTaskStatus", {Text}, byId([](auto& f, DesktopBindings& b, const std::string& id) {
          return answer(f.ArchiveTaskStatus(b.shellContext(), id));
        }));
  t.Add("GetArchiveJob", {Text}, byId([](auto& f, DesktopBindings&, const std::string& id) {
          return answer(f.GetArchiveJob(id));
        }));
  t.Add("CancelArchiveJob", {Text}, byId([](auto& f, DesktopBindings&, const std::string& id) {
          return answer(f.CancelArchiveJob(id));
        }));
  t.Add("ArchiveRemoveFolder", {Text},
        byId([](auto& f, DesktopBindings& b, const std::string& id) -> base::Result<std::string> {
          // Removal yields only a status, so success answers the JSON text null.
          if (auto st = f.ArchiveRemoveFolder(b.shellContext(), id); !st)
            return base::Fail(st.error());
          return "null";
        }));
  t.Add("ArchiveNotifyFinished", {Texts},
        [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
          // A fresh notifier is built on each call. The facade's value says whether a notice was
          // shown and is answered as true or false.
          auto shown = b.localOperations()->ArchiveNotifyFinished(a.Texts(0), archiveNotifier(b));
          if (!shown) return base::Fail(shown.error());
          return *shown ? "true" : "false";
        });
  t.Add("StartArchiveJob", {Object},
        [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
          // The job request decoder comes from appliance, not archive; a decode error is returned
          // before any job starts.
          auto req = appliance::DecodeArchiveJobRequest(a.Object(0));
          if (!req) return base::Fail(req.error());
          return answer(b.localOperations()->StartArchiveJob(*req));
        });
  t.Add("ArchiveAccept", {Text, Texts},
        idAndList([](auto& f, const std::string& id, const auto& paths) {
          return answer(f.ArchiveAccept(id, paths));
        }));
  // Arguments: two texts, then a flag read by position 2, all passed to the facade as they are.
  t.Add("ArchiveAcceptUnder", {Text, Text, Flag}, [](DesktopBindings& b, const Args& a) {
    return answer(b.localOperations()->ArchiveAcceptUnder(a.Text(0), a.Text(1), a.Flag(2)));
  });
  t.Add("ArchiveAcceptMove", {Text, Text}, [](DesktopBindings& b, const Args& a) {
    return answer(b.localOperations()->ArchiveAcceptMove(a.Text(0), a.Text(1)));
  });
  t.Add("ArchiveStopWatching", {Text, Texts},
        idAndList([](auto& f, const std::string& id, const auto& paths) {
          return answer(f.ArchiveStopWatching(id, paths));
        }));
  t.Add("ArchiveSetExclusions", {Text, Texts},
        idAndList([](auto& f, const std::string& id, const auto& patterns) {
          return answer(f.ArchiveSetExclusions(id, patterns));
        }));
  // The schedule object is decoded first. The facade then receives the shell context, the folder
  // id and the decoded schedule.
  t.Add("ArchiveSetSchedule", {Text, Object},
        [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
          auto schedule = archive::DecodeSchedule(a.Object(1));
          if (!schedule) return base::Fail(schedule.error());
          return answer(
              b.localOperations()->ArchiveSetSchedule(b.shellContext(), a.Text(0), *schedule));
        });
}

}  // namespace tallyvane::desktop
