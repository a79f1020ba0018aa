// How the page host holds its connections. Any local process can connect
// without the token, so no connection may keep another from being answered:
// each has a thread of its own (an event stream or a slow sender holds only
// its own), a request must arrive whole within a deadline, and a client
// address holds a limited number of connections, the longest waiting of
// them giving way to a new one.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>

namespace tallyvane::pagehost {

struct ConnectionLimits {
  // Connections one client address may hold at once.
  size_t perClient = 64;
  // How long a connection may wait for a request to begin.
  std::chrono::milliseconds idle{5000};
  // How long a request may take from its first byte to its last.
  std::chrono::milliseconds request{10000};
};

class HostServer : public httplib::Server {
 public:
  explicit HostServer(ConnectionLimits limits = {});
  ~HostServer() override;

  // Binds host:port (0: any free port) and listens with room for many
  // connections at once; answers the port, or -1.
  int Listen(const std::string& host, int port);

  // Stops listening and ends the connections waiting for a request or for
  // the rest of one; answers being written still go out. Safe from any
  // thread.
  void Close();

 private:
  struct Connection {
    int fd;
    std::string client;
    // Waiting: for a request or the rest of its headers; may be ended to
    // make room. Busy: its request is being answered.
    enum class State { Waiting, Busy, Ended } state = State::Waiting;
    std::chrono::steady_clock::time_point since;
  };

  bool process_and_close_socket(socket_t sock) override;
  // Registers the connection, ending the client's longest waiting one when
  // it is at its limit; false when all of them are busy.
  bool admit(Connection& c);
  // False when the connection was ended or the server is closing.
  bool setState(Connection& c, Connection::State state);
  void leave(Connection& c);

  ConnectionLimits limits_;
  std::mutex mu_;
  std::list<Connection*> connections_;
  bool closing_ = false;
};

}  // namespace tallyvane::pagehost
