// One program per desktop session: the first start listens on a local socket, a later start
// hands its request (a list of texts) to it and ends. The socket lives in the user's runtime
// folder ($XDG_RUNTIME_DIR, else a private folder /tmp/tarvo-UID made with mode 0700 and
// checked to be the user's own), named after a key (the display and the settings folder), so
// that separate sessions and separate settings keep separate programs. The listener accepts
// only peers of the same user (SO_PEERCRED).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The socket path of key ("" when no private folder can be had).
std::string platformInstanceSocketPath(const std::string& key);

// Hands the texts to the program listening at path: true when it took them.
bool platformInstanceForward(const std::string& path, const std::vector<std::string>& texts);

// Listens at path on a thread of its own; each request of a peer of the same user is handed
// to onRequest (on that thread: the receiver moves it to its own). Stops and removes the
// socket when destroyed.
class PlatformInstanceListener {
 public:
  using Handler = std::function<void(std::vector<std::string>)>;
  // Null when the socket cannot be made (another program listens there already, or no folder).
  static std::unique_ptr<PlatformInstanceListener> Start(const std::string& path, Handler onRequest);
  ~PlatformInstanceListener();

 private:
  PlatformInstanceListener() = default;
  void Run();
  struct State;
  std::unique_ptr<State> state_;
};
