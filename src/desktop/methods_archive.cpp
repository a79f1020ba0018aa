// The archive screens' calls: each passes its arguments to the facade's
// archive operations unchanged and answers the facade's result or error.
// The default exclusions and the ASC MHL history test are answered here.
#include <memory>
#include <mutex>

#include "archive/mhl_baseline.h"
#include "archive/records.h"
#include "archive/schedule.h"
#include "archive/store.h"
#include "desktop/dispatcher.h"
#include "notifications/toast.h"

namespace tallyvane::desktop {

namespace {

using nlohmann::json;

template <class T>
base::Result<std::string> answer(const base::Result<T>& r) {
  if (!r) return base::Fail(r.error());
  return ToJsonText(*r);
}

// The archive notifier: the host's toast when it has one, else one toast
// sender for the process, made on first use.
archive::Notifier archiveNotifier(const DesktopBindings& b) {
  if (b.hooks().toast) {
    auto toast = b.hooks().toast;
    return [toast](const std::string& title, const std::string& body) -> base::Status {
      toast(title, body);
      return {};
    };
  }
  return [](const std::string& title, const std::string& body) -> base::Status {
    static std::once_flag once;
    static std::unique_ptr<notifications::ToastSender> sender;
    std::call_once(once, [] { sender = notifications::NewToastSender(); });
    return sender->Send(notifications::Alert{title, body});
  };
}

using IdCall = std::function<base::Result<std::string>(appliance::ServiceFacade&, DesktopBindings&,
                                                        const std::string&)>;
MethodFunc byId(IdCall call) {
  return [call](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto id = a.Text(0);
    if (!id) return base::Fail(id.error());
    return call(*b.localOperations(), b, *id);
  };
}

// Folder id and a list of texts.
using ListCall = std::function<base::Result<std::string>(appliance::ServiceFacade&,
                                                          const std::string&,
                                                          const std::vector<std::string>&)>;
MethodFunc idAndList(ListCall call) {
  return [call](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(2); !ok) return base::Fail(ok.error());
    auto id = a.Text(0);
    if (!id) return base::Fail(id.error());
    auto list = a.Texts(1);
    if (!list) return base::Fail(list.error());
    return call(*b.localOperations(), *id, *list);
  };
}

}  // namespace

void RegisterArchiveMethods(MethodTable& t) {
  t.Add("ArchiveFolders", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    return answer(b.localOperations()->ArchiveFolders());
  });
  t.Add("ArchiveFindings", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(2); !ok) return base::Fail(ok.error());
    auto id = a.Text(0);
    if (!id) return base::Fail(id.error());
    auto obj = a.Object(1);
    if (!obj) return base::Fail(obj.error());
    auto query = archive::DecodeFindingQuery(**obj);
    if (!query) return base::Fail(query.error());
    return answer(b.localOperations()->ArchiveFindings(*id, *query));
  });
  t.Add("ArchiveHistory", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(2); !ok) return base::Fail(ok.error());
    auto id = a.Text(0);
    if (!id) return base::Fail(id.error());
    auto n = a.Integer(1);
    if (!n) return base::Fail(n.error());
    return answer(b.localOperations()->ArchiveHistory(*id, *n));
  });
  t.Add("ArchiveDefaultExclusions", [](DesktopBindings&, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(0); !ok) return base::Fail(ok.error());
    return json(archive::DefaultExclusions()).dump();
  });
  t.Add("ArchiveHasMHLHistory", [](DesktopBindings&, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto path = a.Text(0);
    if (!path) return base::Fail(path.error());
    return archive::HasMHLHistory(*path) ? "true" : "false";
  });
  t.Add("ArchiveTaskStatus", byId([](auto& f, DesktopBindings& b, const std::string& id) {
          return answer(f.ArchiveTaskStatus(b.shellContext(), id));
        }));
  t.Add("GetArchiveJob", byId([](auto& f, DesktopBindings&, const std::string& id) {
          return answer(f.GetArchiveJob(id));
        }));
  t.Add("CancelArchiveJob", byId([](auto& f, DesktopBindings&, const std::string& id) {
          return answer(f.CancelArchiveJob(id));
        }));
  t.Add("ArchiveRemoveFolder",
        byId([](auto& f, DesktopBindings& b, const std::string& id) -> base::Result<std::string> {
          if (auto st = f.ArchiveRemoveFolder(b.shellContext(), id); !st) return base::Fail(st.error());
          return "null";
        }));
  t.Add("ArchiveNotifyFinished", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto ids = a.Texts(0);
    if (!ids) return base::Fail(ids.error());
    auto shown = b.localOperations()->ArchiveNotifyFinished(*ids, archiveNotifier(b));
    if (!shown) return base::Fail(shown.error());
    return *shown ? "true" : "false";
  });
  t.Add("StartArchiveJob", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(1); !ok) return base::Fail(ok.error());
    auto obj = a.Object(0);
    if (!obj) return base::Fail(obj.error());
    auto req = appliance::DecodeArchiveJobRequest(**obj);
    if (!req) return base::Fail(req.error());
    return answer(b.localOperations()->StartArchiveJob(*req));
  });
  t.Add("ArchiveAccept", idAndList([](auto& f, const std::string& id, const auto& paths) {
          return answer(f.ArchiveAccept(id, paths));
        }));
  t.Add("ArchiveAcceptUnder", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(3); !ok) return base::Fail(ok.error());
    auto id = a.Text(0);
    if (!id) return base::Fail(id.error());
    auto under = a.Text(1);
    if (!under) return base::Fail(under.error());
    auto corrupted = a.Flag(2);
    if (!corrupted) return base::Fail(corrupted.error());
    return answer(b.localOperations()->ArchiveAcceptUnder(*id, *under, *corrupted));
  });
  t.Add("ArchiveAcceptMove", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(2); !ok) return base::Fail(ok.error());
    auto id = a.Text(0);
    if (!id) return base::Fail(id.error());
    auto moved = a.Text(1);
    if (!moved) return base::Fail(moved.error());
    return answer(b.localOperations()->ArchiveAcceptMove(*id, *moved));
  });
  t.Add("ArchiveStopWatching", idAndList([](auto& f, const std::string& id, const auto& paths) {
          return answer(f.ArchiveStopWatching(id, paths));
        }));
  t.Add("ArchiveSetExclusions", idAndList([](auto& f, const std::string& id, const auto& patterns) {
          return answer(f.ArchiveSetExclusions(id, patterns));
        }));
  t.Add("ArchiveSetSchedule", [](DesktopBindings& b, const Args& a) -> base::Result<std::string> {
    if (auto ok = a.Count(2); !ok) return base::Fail(ok.error());
    auto id = a.Text(0);
    if (!id) return base::Fail(id.error());
    auto obj = a.Object(1);
    if (!obj) return base::Fail(obj.error());
    auto schedule = archive::DecodeSchedule(**obj);
    if (!schedule) return base::Fail(schedule.error());
    return answer(b.localOperations()->ArchiveSetSchedule(b.shellContext(), *id, *schedule));
  });
}

}  // namespace tallyvane::desktop
