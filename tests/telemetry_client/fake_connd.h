// A stand-in connd on a loopback UDP port: answers connd queries as told and
// records every packet it receives.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback_socket.h"
#include "telemetry_client/qos_records.h"

class FakeConnd {
 public:
  enum class Mode {
    kAnswer,          // answers every query
    kSilent,          // never answers
    kWrongSeqOnce,    // answers the first query with another sequence number
    kWrongSeqAlways,  // always answers with another sequence number
    kGarbageOnce,     // first sends a datagram that is no packet, then the answer
  };

  struct Answer {
    std::string connd_ip = "127.0.0.1";  // the first connd of the list
    uint32_t connd_port = 0;             // 0: this connd's own port
    uint32_t connd_count = 1;
    std::string mask = "0.0.0.0";
    std::vector<std::string> game_servers;
    uint16_t group_id = 7;
    uint16_t result_flags = QOS_RESFLAG_GAMESVR_LIST | QOS_RESFLAG_CONNDIP_LIST;
  };

  // Binds ip:0 (a loopback address) and starts serving; port() is 0 when the bind failed.
  FakeConnd(Mode mode, Answer answer, const char* ip = "127.0.0.1");
  ~FakeConnd();
  FakeConnd(const FakeConnd&) = delete;
  FakeConnd& operator=(const FakeConnd&) = delete;

  uint16_t port() const { return port_; }
  // Copies of the packets received so far, unpacked.
  std::vector<QOSCSPkg> Received();
  // Waits up to timeout_ms until at least n packets came; their count.
  size_t WaitForPackets(size_t n, int timeout_ms);

 private:
  void Serve();
  void Reply(const QOSCSPkg& query, const void* peer, int peer_len);

  Mode mode_;
  Answer answer_;
  qel_test::SocketHandle socket_ = qel_test::kNoSocket;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  int queries_ = 0;  // serving thread only
  std::mutex mutex_;
  std::vector<QOSCSPkg> received_;
  std::thread thread_;
};
