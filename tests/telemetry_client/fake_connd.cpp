#include "fake_connd.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "loopback_socket_system.h"
#include "telemetry_client/qos_cs_meta.h"
#include "vyr/vyr_net.h"

namespace {
const vyr_meta* Meta(const char* name) { return vyr_find_meta_by_name(qos_cs_metalib(), name); }
}  // namespace

FakeConnd::FakeConnd(Mode mode, Answer answer, const char* ip) : mode_(mode), answer_(std::move(answer)) {
  socket_ = qel_test::OpenSocket(AF_INET, SOCK_DGRAM);
  if (socket_ != qel_test::kNoSocket) port_ = qel_test::BindIPv4(socket_, ip, 0);
  if (answer_.connd_port == 0) answer_.connd_port = port_;
  thread_ = std::thread([this] { Serve(); });
}

FakeConnd::~FakeConnd() {
  stop_ = true;
  thread_.join();
  qel_test::CloseSocket(socket_);
}

std::vector<QOSCSPkg> FakeConnd::Received() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

size_t FakeConnd::WaitForPackets(size_t n, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (received_.size() >= n || std::chrono::steady_clock::now() >= deadline) return received_.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void FakeConnd::Serve() {
  auto buffer = std::make_unique<char[]>(65536);
  while (!stop_) {
    if (!qel_test::WaitReadable(socket_, 20)) continue;
    sockaddr_in peer{};
    socklen_t peer_len = sizeof peer;
    // A failed receive (on Windows also a reset that a reply to a closed client's port brought
    // back) is passed over.
    const auto n = ::recvfrom(socket_, buffer.get(), 65536, 0, reinterpret_cast<sockaddr*>(&peer), &peer_len);
    if (n <= 0) continue;
    auto pkg = std::make_unique<QOSCSPkg>();
    vyr_buffer host{reinterpret_cast<char*>(pkg.get()), static_cast<int32_t>(sizeof(QOSCSPkg))};
    vyr_buffer net{buffer.get(), static_cast<int32_t>(n)};
    if (vyr_net_to_host(Meta("QOSCSPkg"), &host, &net, 0) != 0) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(*pkg);
    }
    if (pkg->Head.Cmd == QOS_GET_REQ) Reply(*pkg, &peer, static_cast<int>(peer_len));
  }
}

void FakeConnd::Reply(const QOSCSPkg& query, const void* peer, int peer_len) {
  int number = ++queries_;
  if (mode_ == Mode::kSilent) return;
  const sockaddr* to = static_cast<const sockaddr*>(peer);
  if (mode_ == Mode::kGarbageOnce && number == 1) {
    const char garbage[5] = {0x75, 0x72, 0x00, 0x10, 0x00};  // shorter than a head
    ::sendto(socket_, garbage, sizeof garbage, 0, to, static_cast<socklen_t>(peer_len));
  }
  auto reply = std::make_unique<QOSCSPkg>();
  reply->Head.Magic = QOS_CS_MAGIC;
  reply->Head.Cmd = QOS_GET_RES;
  reply->Head.ProtoVer = 11;
  bool wrong = mode_ == Mode::kWrongSeqAlways || (mode_ == Mode::kWrongSeqOnce && number == 1);
  reply->Head.Seq = query.Head.Seq + (wrong ? 1000 : 0);
  QOSGetRes& res = reply->Body.QOSGetRes;
  res.GroupID = answer_.group_id;
  res.QosResFlag = answer_.result_flags;
  res.ConndIPPortNum = answer_.connd_count;
  std::snprintf(res.ConndIPPortList[0].ConndIP, sizeof res.ConndIPPortList[0].ConndIP, "%s", answer_.connd_ip.c_str());
  res.ConndIPPortList[0].ConndPort = answer_.connd_port;
  std::snprintf(res.GameSvrList.Mask, sizeof res.GameSvrList.Mask, "%s", answer_.mask.c_str());
  res.GameSvrList.GameSvrNum = static_cast<int32_t>(answer_.game_servers.size());
  for (size_t i = 0; i < answer_.game_servers.size(); ++i) {
    std::snprintf(res.GameSvrList.GameSvrIPList[i], 32, "%s", answer_.game_servers[i].c_str());
  }
  auto out = std::make_unique<char[]>(20156);
  vyr_buffer net{out.get(), 20156};
  vyr_buffer host{reinterpret_cast<char*>(reply.get()), static_cast<int32_t>(sizeof(QOSCSPkg))};
  if (vyr_host_to_net(Meta("QOSCSPkg"), &net, &host, 0) != 0) return;
  ::sendto(socket_, out.get(), net.iBuff, 0, to, static_cast<socklen_t>(peer_len));
}
