// The two pipe peers the plugin connects to, played by the stand-in host: the game-side
// companion and the platform client. Each serves its pipe (length-prefixed packets), queues
// what the plugin sends, and answers the plugin's requests as the real peer would.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "companion_pipe_client.h"
#include "platform/pipe_transport.h"

namespace qel_host {

// One served pipe with one client at a time. The accept and read work runs on the peer's own
// thread; Send, TakeReceived and Stop are for the host's thread. A blocked Send never keeps
// the peer's thread from queueing what the plugin sends.
class PipePeer {
 public:
  PipePeer() = default;
  ~PipePeer();
  PipePeer(const PipePeer&) = delete;
  PipePeer& operator=(const PipePeer&) = delete;

  // Creates the pipe and starts waiting for the plugin. False (with error()) on failure.
  bool Start(const std::string& pipe_name);
  // Sends one packet (length prefix, then the payload). While the plugin is still connecting
  // it waits up to 1 s for it. False when no client is connected.
  bool Send(const std::string& packet);
  // The packets received since the last call, in order.
  std::vector<std::string> TakeReceived();
  bool connected() const { return connected_.load(); }
  // Closes this end: the plugin sees its pipe break. The peer accepts nobody afterwards.
  void Stop();
  const std::string& error() const { return error_; }

 private:
  void Run();

  std::unique_ptr<plat::PipeListener> listener_;
  plat::PipeStopEvent stop_;
  std::thread thread_;
  std::mutex mutex_;                                  // guards connection_ and received_
  std::mutex send_mutex_;                             // one write at a time, never with mutex_
  std::unique_ptr<plat::PipeConnection> connection_;  // set by the thread, reset by Stop
  std::vector<std::string> received_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> ended_{false};  // the peer's thread has finished
  std::string error_;
};

// The game-side companion: answers 4 with 5, 10 with 11 (the traits last sent) and 12 with 13
// (the level last sent).
class CompanionPeer {
 public:
  bool Start() { return pipe_.Start(companion_wire::kPipeName); }
  void Stop() { pipe_.Stop(); }
  bool connected() const { return pipe_.connected(); }
  // Sends one command with its fields; remembers levels and traits for later answers.
  bool SendLevelUp(int32_t current, int32_t last);
  bool SendCurrentLevel(int32_t level);
  bool SendTraits(uint32_t command, const std::vector<TraitLevel>& traits, int64_t count = -1);
  bool SendPacket(const std::string& packet) { return pipe_.Send(packet); }
  // Takes what the plugin sent, answers its requests and returns the command ids, in order.
  std::vector<uint32_t> Poll();

 private:
  PipePeer pipe_;
  int32_t level_ = 1;
  std::vector<TraitLevel> traits_;
};

// The platform client: answers 4 with 5 (the ticket) and 7 with 8 (the set name).
class PlatformPeer {
 public:
  PlatformPeer(std::string ticket, std::string set_name) : ticket_(std::move(ticket)), set_name_(std::move(set_name)) {}
  bool Start();
  void Stop() { pipe_.Stop(); }
  bool connected() const { return pipe_.connected(); }
  bool SendPacket(const std::string& packet) { return pipe_.Send(packet); }
  std::vector<uint32_t> Poll();

 private:
  PipePeer pipe_;
  std::string ticket_;
  std::string set_name_;
};

// The command id of a packet (0 when shorter than 4 bytes).
uint32_t CommandOf(const std::string& packet);

}  // namespace qel_host
