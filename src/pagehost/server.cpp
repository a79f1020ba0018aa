#include "pagehost/server.h"

#include <httplib.h>

#include "base/json.h"
#include "base/random.h"
#include "desktop/page_call.h"
#include "desktop/page_policy.h"
#include "pagehost/connections.h"
#include "platform/scheduler.h"

namespace tallyvane::pagehost {

namespace {

// Room above the largest message, so a call a little over that is still
// read and refused by the bridge itself, with the window's answer.
constexpr size_t kMaxBody = 2 * desktop::kMaxPageCallBytes;
// Event streams open at once, over every client.
constexpr size_t kMaxStreams = 16;

void answerJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

std::string errorBody(const std::string& text) {
  base::JsonWriter w;
  w.BeginObject().Key("error").String(text).EndObject();
  return w.Take();
}

appliance::Hooks facadeHooks(const PageHost::Options& options) {
  appliance::Hooks hooks;
  if (!options.systemctl.empty())
    hooks.taskRunner = platform::ProgramRunner(options.systemctl.string());
  if (!options.cli.empty()) hooks.findCLI = [cli = options.cli.string()] { return cli; };
  return hooks;
}

}  // namespace

bool SameToken(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

PageHost::PageHost(Options options)
    : options_(std::move(options)), token_(base::RandomHex32()) {
  bindings_ = std::make_shared<desktop::DesktopBindings>(
      recorder_.Hooks(
          [this](const std::string& name, const std::string& json) { emit(name, json); }),
      facadeHooks(options_));
  dispatcher_ = std::make_unique<desktop::Dispatcher>(
      bindings_, [this](desktop::MethodTable& t) { recorder_.Register(t); });
  ConnectionLimits limits;
  if (options_.requestDeadline.count() > 0) limits.request = options_.requestDeadline;
  server_ = std::make_unique<HostServer>(limits);
  routes();
  bindings_->Startup();
}

PageHost::~PageHost() {
  Stop();
  // The bindings join their job tasks, which may still send events here:
  // they go while the event streams' state is still alive.
  dispatcher_.reset();
  bindings_.reset();
}

base::Result<int> PageHost::Bind() {
  int port = server_->Listen("127.0.0.1", options_.port);
  if (port <= 0) {
    return base::Fail(options_.port == 0
                          ? std::string("cannot listen on 127.0.0.1")
                          : "cannot listen on 127.0.0.1:" + std::to_string(options_.port));
  }
  port_ = port;
  return port_;
}

std::string PageHost::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

void PageHost::Serve() { server_->listen_after_bind(); }

void PageHost::Stop() {
  if (stopping_.exchange(true)) return;
  {
    std::lock_guard lock(subsMu_);
    for (auto& s : subs_) s->cv.notify_all();
  }
  server_->Close();
}

void PageHost::emit(const std::string& name, const std::string& json) {
  std::string event = "event: " + name + "\ndata: " + json + "\n\n";
  std::lock_guard lock(subsMu_);
  for (auto& s : subs_) {
    {
      std::lock_guard slock(s->mu);
      s->events.push_back(event);
    }
    s->cv.notify_all();
  }
}

bool PageHost::hostAllowed(const std::string& host) const {
  std::string port = std::to_string(port_);
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

bool PageHost::originAllowed(const std::string& origin) const {
  std::string port = std::to_string(port_);
  return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

void PageHost::routes() {
  server_->set_payload_max_length(kMaxBody);
  // An answer goes out at once: otherwise its last part can wait for the
  // browser's delayed acknowledgement, some 40 ms a call, which the
  // window's bridge does not have and the page's timings must not show.
  server_->set_tcp_nodelay(true);
  // Every request is sorted on its line and headers alone, before any of
  // its body is read: a request the token does not open is answered and
  // its connection closed there, so it never holds the server.
  server_->SetGate([this](const httplib::Request& req, httplib::Response& res) {
    // Host and Origin first: a page of another site that has its name
    // point at 127.0.0.1 still sends its own name.
    if (!hostAllowed(req.get_header_value("Host")) ||
        (req.has_header("Origin") && !originAllowed(req.get_header_value("Origin")))) {
      answerJson(res, 403, errorBody("forbidden"));
      return RequestKind::Refused;
    }
    // Opening the file would end its name at the NUL and serve another
    // file under this name's type.
    if (req.path.find('\0') != std::string::npos) {
      res.status = 404;
      return RequestKind::Refused;
    }
    if (req.path.starts_with("/bridge/")) {
      const bool events = req.path == "/bridge/events" && req.method == "GET";
      const std::string given =
          events ? req.get_param_value("token") : req.get_header_value("X-Tallyvane-Token");
      if (!SameToken(given, token_)) {
        answerJson(res, 403, errorBody("forbidden"));
        return RequestKind::Refused;
      }
      return events ? RequestKind::Stream : RequestKind::Call;
    }
    // The page's files are only read.
    if (req.method != "GET" && req.method != "HEAD") {
      res.status = 404;
      return RequestKind::Refused;
    }
    return RequestKind::Open;
  });
  // A body even larger is not read; it is refused in the bridge's words.
  // An error answer with a body is handled here so the library sends its
  // length, whichever way the answer was reached.
  server_->set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (res.status == 413 && res.body.empty())
          answerJson(res, 413, errorBody(desktop::ErrPageCallTooLarge().Message()));
        return res.body.empty() ? httplib::Server::HandlerResponse::Unhandled
                                : httplib::Server::HandlerResponse::Handled;
      }));

  server_->Post("/bridge/call", [this](const httplib::Request& req, httplib::Response& res) {
    // Read and answered as the window does; a message that cannot be read
    // is a bad request.
    desktop::PageReply reply = desktop::AnswerPageCall(*dispatcher_, req.body);
    answerJson(res, reply.readable ? 200 : 400, reply.answer);
  });

  server_->Get("/bridge/events", [this](const httplib::Request&, httplib::Response& res) {
    auto sub = std::make_shared<Subscriber>();
    {
      std::lock_guard lock(subsMu_);
      // The longest open stream gives way: most likely that of a page
      // closed or reloaded whose reader is not yet known to be gone.
      if (subs_.size() >= kMaxStreams) {
        std::shared_ptr<Subscriber> oldest = subs_.front();
        subs_.pop_front();
        {
          std::lock_guard slock(oldest->mu);
          oldest->ended = true;
        }
        oldest->cv.notify_all();
      }
      subs_.push_back(sub);
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(sub->mu);
          // A comment line now and then finds a reader that has gone.
          if (!sub->cv.wait_for(lock, std::chrono::seconds(10), [&] {
                return stopping_.load() || sub->ended || !sub->events.empty();
              })) {
            lock.unlock();
            return sink.write(":\n\n", 3);
          }
          if (stopping_.load() || sub->ended) {
            sink.done();
            return true;
          }
          std::deque<std::string> events;
          events.swap(sub->events);
          lock.unlock();
          for (const std::string& e : events) {
            if (!sink.write(e.data(), e.size())) return false;
          }
          return true;
        },
        [this, sub](bool) {
          std::lock_guard lock(subsMu_);
          subs_.remove(sub);
        });
  });

  // The built page, read-only; no file outside the folder is served. Its
  // files carry the headers the window serves them with.
  if (std::filesystem::is_directory(options_.dist)) {
    server_->set_mount_point("/", options_.dist.string(),
                             {{"Content-Security-Policy", std::string(desktop::kPagePolicy)},
                              {"X-Content-Type-Options", "nosniff"}});
    // The file goes out as it is. Handed over as a body, the library would
    // compress it with brotli at its slowest setting on every request:
    // half a second for the script alone, which each first screen waited
    // for, where on 127.0.0.1 the bytes saved are worth nothing.
    server_->set_file_request_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.body.empty()) return;
      auto body = std::make_shared<std::string>(std::move(res.body));
      res.body.clear();
      std::string type = res.get_header_value("Content-Type");
      res.headers.erase("Content-Type");
      res.set_content_provider(body->size(), type,
                               [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(body->data() + offset, length);
                               });
    });
  }
  server_->Get("/", [this](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("The page is not built (" + options_.dist.string() + ").\n", "text/plain");
  });
}

}  // namespace tallyvane::pagehost
