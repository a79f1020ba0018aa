// How the page host holds its connections. Any local process can connect
// without the token, so no connection may keep another from being answered:
// each has a thread of its own (an event stream or a slow sender holds only
// its own), a request must arrive whole within a deadline, and until its
// token has been checked a connection can always be made to give way: one
// client address holds a limited number of connections, every address
// together a larger one, and at either limit the longest waiting connection
// without a checked token ends to make room for a new one. The accepting
// thread decides that before a new connection gets a thread, so a flood of
// connections costs threads only up to the limit.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tallyvane::pagehost {

// What a request is, told from its line and headers before any of its body
// is read.
enum class RequestKind {
  Refused,  // answered as the gate filled in the answer; the connection then closes
  Open,     // needs no token (the page's files); may still give way to a new connection
  Call,     // its token checked: held until answered
  Stream,   // its token checked, and answered for as long as the reader stays
};
// Called for every request whose line and headers were read; may fill in
// the answer of a refused request.
using RequestGate = std::function<RequestKind(const httplib::Request&, httplib::Response&)>;

struct ConnectionLimits {
  // Connections one client address may hold at once, event streams aside.
  size_t perClient = 64;
  // Connections held at once over every client address, event streams
  // included; every loopback address (127.0.0.0/8) is a client address of
  // its own, so this is what bounds the threads.
  size_t total = 256;
  // Threads of connections that have ended, or given way, and are still on
  // their way out: beyond these the next connection waits for one of them
  // before it is admitted, so the threads never outnumber total + ending.
  size_t ending = 32;
  // How long a connection may wait for a request to begin.
  std::chrono::milliseconds idle{5000};
  // How long a request may take from its first byte to its last.
  std::chrono::milliseconds request{10000};
};

class HostServer : public httplib::Server {
 public:
  explicit HostServer(ConnectionLimits limits = {});
  ~HostServer() override;

  // Sorts each request before it is answered; without a gate every request
  // is a call. Set before Listen.
  void SetGate(RequestGate gate);

  // Binds host:port (0: any free port) and listens with room for many
  // connections at once; answers the port, or -1.
  int Listen(const std::string& host, int port);

  // Stops listening and ends the connections waiting for a request or for
  // the rest of one; answers being written still go out. Safe from any
  // thread.
  void Close();

  // Connections waiting for a request or for the rest of one (for tests):
  // a connection is back to waiting only once its thread has written the
  // answer and come round, which may be after its client has read it.
  size_t Waiting();

 private:
  struct Connection {
    int fd;
    std::string client;
    // Waiting: for a request or the rest of its headers. Open: answering a
    // request that needs no token. Both may be ended to make room. Busy and
    // Streaming: answering a request whose token was checked.
    enum class State { Waiting, Open, Busy, Streaming, Ended } state = State::Waiting;
    std::chrono::steady_clock::time_point since;
    bool closeAfterAnswer = false;
  };

  // Called by the library's accepting thread for each new connection:
  // admits it or closes it, and starts a thread only for one admitted.
  bool process_and_close_socket(socket_t sock) override;
  // Registers the connection, ending the longest waiting one of its client,
  // or of every client, when either is at its limit; false when none of
  // them can give way.
  bool admit(Connection& c);
  // Joins the threads that have finished, and waits while those not yet
  // joined take up all the room left beside the limit over every client.
  void waitForRoom();
  // Hands the connection to a thread of its own; false, with the connection
  // left to the caller, when no thread can be had.
  bool startThread(std::unique_ptr<Connection>& c);
  // Answers the connection's requests until it ends, then closes it.
  void serve(Connection& c);
  // False when the connection was ended or the server is closing.
  bool setState(Connection& c, Connection::State state);
  void leave(Connection& c);
  httplib::Server::HandlerResponse sort(const httplib::Request& req, httplib::Response& res);
  // Joins the threads whose connections have ended.
  void reap();
  // Joins every connection thread, once the accepting has stopped.
  void joinAll();

  ConnectionLimits limits_;
  RequestGate gate_;
  std::mutex mu_;
  std::list<Connection*> connections_;
  bool closing_ = false;
  std::mutex threadsMu_;
  // Each connection's thread, and those of them that have ended and are
  // yet to be joined: each thread names itself there as its last act, so
  // the accepting thread joins exactly those without a search.
  std::unordered_map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
  std::condition_variable threadEnded_;
  // The connection the calling thread is answering: each is answered on a
  // thread of its own from start to end.
  static thread_local Connection* current_;
};

}  // namespace tallyvane::pagehost
