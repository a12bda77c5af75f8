#include "telemetry_client/telemetry_udp_client.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "platform/byte_order.h"
#include "telemetry_client/qos_cs_meta.h"
#include "telemetry_client/qos_ss_meta.h"
#include "vyr/vyr_net.h"

namespace {

constexpr int32_t kProtoVer = 11;
constexpr int kProbeIntervalMs = 100;
constexpr int kProbeTimeoutMs = 3000;
constexpr int kProbeMaxSendTries = 3;
constexpr int kLostProbeMs = 3000;
constexpr int kMaxCountedResponseMs = 6000;
constexpr int kWaitStepMs = 10;

std::mt19937& Random() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return generator;
}

void WriteError(char* error, int size, const char* text) {
  if (error == nullptr || size <= 0) return;
  std::snprintf(error, static_cast<size_t>(size), "%s", text);
  error[size - 1] = '\0';
}

// Copies a text into a fixed field, always NUL-terminated within it.
void CopyText(char* to, size_t size, const char* from) {
  size_t n = strnlen(from, size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

int64_t MsBetween(const os_time_value& from, const os_time_value& to) {
  return (static_cast<int64_t>(to.tv_sec) - from.tv_sec) * 1000 +
         (static_cast<int64_t>(to.tv_usec) - from.tv_usec) / 1000;
}

uint32_t InetAddr(const char* text) {
  uint32_t address = 0;
  return sock_inet_aton(text, &address) ? address : 0xFFFFFFFFu;
}

sock_handle OpenUdp(const char* host, uint32_t port) {
  char url[256];
  int n = std::snprintf(url, sizeof url, "udp://%s:%u", host, port);
  if (n < 0 || n >= static_cast<int>(sizeof url)) return SOCK_INVALID;
  return sock_open_url(url, 0);
}

void NoteSocket(brelm_protohandle* h, sock_handle s) {
  if (s > h->highest_socket) h->highest_socket = s;
}

// Sets the head, takes the next sequence number, packs the whole packet and
// sends it once. The socket send's result, or -1 when packing fails.
int SendPacket(brelm_protohandle* h, sock_handle s, uint16_t cmd, QOSCSPkg* pkg) {
  pkg->Head.Cmd = cmd;
  pkg->Head.ProtoVer = kProtoVer;
  pkg->Head.Magic = QOS_CS_MAGIC;
  pkg->Head.Seq = ++h->sequence;
  auto buffer = std::make_unique<char[]>(BRELM_PACKET_SIZE);
  vyr_buffer net{buffer.get(), BRELM_PACKET_SIZE};
  vyr_buffer host{reinterpret_cast<char*>(pkg), static_cast<int32_t>(sizeof *pkg)};
  if (vyr_host_to_net(h->metas->cs_pkg, &net, &host, 0) != 0) return -1;
  return sock_send_wait(s, buffer.get(), net.iBuff, 0);
}

// Receives one datagram and unpacks it into *pkg (zeroed first). False when
// nothing came or the datagram is not a packet of this protocol.
bool ReceivePacket(brelm_protohandle* h, sock_handle s, QOSCSPkg* pkg) {
  auto buffer = std::make_unique<char[]>(BRELM_PACKET_SIZE);
  int n = sock_recv_wait(s, buffer.get(), BRELM_PACKET_SIZE, 0);
  if (n <= 0) return false;
  QOSCSPkgHead head{};
  vyr_buffer head_host{reinterpret_cast<char*>(&head), static_cast<int32_t>(sizeof head)};
  vyr_buffer head_net{buffer.get(), n};
  if (vyr_net_to_host(h->metas->cs_head, &head_host, &head_net, 0) != 0) return false;
  std::memset(pkg, 0, sizeof *pkg);
  vyr_buffer host{reinterpret_cast<char*>(pkg), static_cast<int32_t>(sizeof *pkg)};
  vyr_buffer net{buffer.get(), n};
  return vyr_net_to_host(h->metas->cs_pkg, &host, &net, head.ProtoVer) == 0;
}

bool AllocateTable(brelm_protohandle* h, int count) {
  h->sockets = static_cast<brelm_socket_entry*>(std::calloc(static_cast<size_t>(count), sizeof(brelm_socket_entry)));
  h->connds = static_cast<brelm_connd*>(std::calloc(static_cast<size_t>(count), sizeof(brelm_connd)));
  if (h->sockets == nullptr || h->connds == nullptr) return false;
  for (int i = 0; i < count; ++i) h->sockets[i].socket = SOCK_INVALID;
  h->connd_count = count;
  return true;
}

bool LookUpMetas(brelm_protohandle* h) {
  auto* m = static_cast<brelm_meta_set*>(std::calloc(1, sizeof(brelm_meta_set)));
  if (m == nullptr) return false;
  h->metas = m;
  m->cs_lib = qos_cs_metalib();
  m->cs_head = vyr_find_meta_by_name(m->cs_lib, "QOSCSPkgHead");
  m->cs_body = vyr_find_meta_by_name(m->cs_lib, "QOSCSPkgBody");
  m->cs_pkg = vyr_find_meta_by_name(m->cs_lib, "QOSCSPkg");
  m->ss_lib = qos_ss_metalib();
  m->ss_head = vyr_find_meta_by_name(m->ss_lib, "QOSSSPkgHead");
  m->ss_body = vyr_find_meta_by_name(m->ss_lib, "QOSSSPkgBody");
  m->ss_pkg = vyr_find_meta_by_name(m->ss_lib, "QOSSSPkg");
  return m->cs_lib && m->cs_head && m->cs_body && m->cs_pkg && m->ss_lib && m->ss_head && m->ss_body && m->ss_pkg;
}

// The one-connd table of a host name: no packet is exchanged.
int BuildHostTable(brelm_protohandle* h, const char* host, uint16_t port) {
  if (!AllocateTable(h, 1)) return -1;
  brelm_connd& c = h->connds[0];
  CopyText(c.address, sizeof c.address, host);
  c.group_id = 0;
  CopyText(c.addresses[0].address, sizeof c.addresses[0].address, host);
  c.addresses[0].port = port;
  c.address_count = 1;
  c.flags = BRELM_CONND_CREATED;
  if (std::strcmp(c.address, host) == 0) {
    CopyText(c.mask, sizeof c.mask, "0.0.0.0");
    c.game_server_count = 1;
    CopyText(c.game_servers[0], sizeof c.game_servers[0], host);
    c.flags |= QOS_RESFLAG_GAMESVR_LIST;
  }
  sock_handle s = OpenUdp(host, port);
  if (s == SOCK_INVALID) return -1;
  h->sockets[0].socket = s;
  h->sockets[0].connd_index = 0;
  NoteSocket(h, s);
  return 0;
}

void CopyGameServers(brelm_connd& c, const QosCSGameSvrList& list) {
  CopyText(c.mask, sizeof c.mask, list.Mask);
  // The count comes from the peer: never more than the list holds.
  int count = std::clamp<int32_t>(list.GameSvrNum, 0, QOS_CS_MAX_GAMESVR);
  c.game_server_count = static_cast<uint32_t>(count);
  for (int i = 0; i < count; ++i) CopyText(c.game_servers[i], sizeof c.game_servers[i], list.GameSvrIPList[i]);
}

// The connd table of an answer: its first connd only.
int BuildAnswerTable(brelm_protohandle* h, const char* host, const QOSGetRes& res) {
  uint32_t count = std::min<uint32_t>(res.ConndIPPortNum, QOS_CS_MAX_CONNDIP);
  if (count == 0) return -1;  // an answer without a connd names nothing to talk to
  if (!AllocateTable(h, 1)) return -1;
  brelm_connd& c = h->connds[0];
  const QOSConndIPPortList& first = res.ConndIPPortList[0];
  CopyText(c.address, sizeof c.address, first.ConndIP);
  c.group_id = res.GroupID;
  c.address_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    CopyText(c.addresses[i].address, sizeof c.addresses[i].address, res.ConndIPPortList[i].ConndIP);
    c.addresses[i].port = res.ConndIPPortList[i].ConndPort;
  }
  c.flags = BRELM_CONND_CREATED;
  if (std::strcmp(c.address, host) == 0) {
    CopyGameServers(c, res.GameSvrList);
    c.flags |= QOS_RESFLAG_GAMESVR_LIST;
  }
  sock_handle s = OpenUdp(c.address, first.ConndPort);
  if (s == SOCK_INVALID) return -1;
  h->sockets[0].socket = s;
  h->sockets[0].connd_index = 0;
  NoteSocket(h, s);
  return 0;
}

bool WaitReadable(sock_handle s, int timeout_ms) {
  sock_wait_set set{};
  set.count = 1;
  set.sockets[0] = s;
  return sock_wait_readable(&set, timeout_ms, nullptr) > 0;
}

// Asks host:port for the connd list and builds the table from the answer.
int FetchConndList(brelm_protohandle* h, const char* host, uint16_t port) {
  sock_handle s = OpenUdp(host, port);
  if (s == SOCK_INVALID) return -1;
  auto pkg = std::make_unique<QOSCSPkg>();
  auto answer = std::make_unique<QOSCSPkg>();
  bool answered = false;
  for (int attempt = 0; attempt < BRELM_LIST_TRIES && !answered; ++attempt) {
    std::memset(pkg.get(), 0, sizeof *pkg);
    pkg->Body.QOSGetReq.BusinessID = 100;
    pkg->Body.QOSGetReq.QosResFlag = QOS_RESFLAG_GAMESVR_LIST | QOS_RESFLAG_CONNDIP_LIST;
    pkg->Body.QOSGetReq.SpdFlag = 0;
    if (SendPacket(h, s, QOS_GET_REQ, pkg.get()) <= 0) continue;
    // Datagrams that are not this query's answer (stray bytes that do not
    // unpack, a late answer to an earlier try) are passed over until the
    // answer comes or the try's wait is over.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BRELM_LIST_WAIT_MS);
    while (!answered) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !WaitReadable(s, static_cast<int>(left.count()))) break;
      if (!ReceivePacket(h, s, answer.get())) continue;
      answered = answer->Head.Seq == h->sequence && answer->Head.Cmd == QOS_GET_RES;
    }
  }
  int result = answered ? BuildAnswerTable(h, host, answer->Body.QOSGetRes) : -1;
  sock_close(s);
  return result;
}

bool WantsScore(const brelm_protohandle* h) { return (h->result_flags & QOS_RESFLAG_SCORE) != 0; }

void GiveScore(brelm_protohandle* h, brelm_socket_entry& e) {
  if (!WantsScore(h)) return;
  brelm_connd& c = h->connds[e.connd_index];
  c.flags |= QOS_RESFLAG_SCORE;
  c.score = static_cast<uint16_t>(brelm_speed_score(e.speed));
}

void SendConndQuery(brelm_protohandle* h, brelm_socket_entry& e) {
  auto pkg = std::make_unique<QOSCSPkg>();
  QOSGetReq& req = pkg->Body.QOSGetReq;
  req.BusinessID = static_cast<int32_t>(h->business_id);
  req.QosResFlag = static_cast<uint16_t>(h->result_flags);
  req.SpdFlag = 0;
  brelm_speed_result speed{};
  if (WantsScore(h) && h->probe_count > 0 && brelm_speed_result_of(e.probes, h->probe_count, &speed)) {
    e.speed = speed;
    req.SpdFlag = 1;
    req.SpdData.Rtt = speed.mean_ms;
    req.SpdData.StdDev = speed.deviation_ms;
    req.SpdData.LostRate = speed.loss_percent;
    req.SpdData.Res = speed.reserved;
  }
  if (SendPacket(h, e.socket, QOS_GET_REQ, pkg.get()) > 0) {
    e.state = BRELM_SOCKET_QUERY_SENT;
    e.query_sent = h->now;
    return;
  }
  if (++e.tries >= BRELM_QUERY_MAX_TRIES) {
    e.state = BRELM_SOCKET_DONE;
    GiveScore(h, e);
  }
}

void SpeedTestStep(brelm_protohandle* h, brelm_socket_entry& e) {
  if (e.state != BRELM_SOCKET_PROBING || h->probe_count <= 0 || e.probes == nullptr) return;
  int64_t elapsed = MsBetween(h->probe_start, h->now);
  int due = static_cast<int>(std::min<int64_t>(h->probe_count, elapsed / kProbeIntervalMs + 1));
  int used = 0;
  for (int i = 0; i < h->probe_count; ++i) used += e.probes[i].state != BRELM_PROBE_FREE;
  while (used < due) {
    brelm_probe_slot& slot = e.probes[used];
    auto pkg = std::make_unique<QOSCSPkg>();
    pkg->Body.TestReq.CSendTime.tv_sec = h->now.tv_sec;
    pkg->Body.TestReq.CSendTime.tv_usec = h->now.tv_usec;
    if (SendPacket(h, e.socket, QOS_SPDTST_REQ, pkg.get()) > 0) {
      slot.state = BRELM_PROBE_SENT;
      slot.sequence = h->sequence;
      slot.sent_sec = h->now.tv_sec;
      slot.sent_usec = h->now.tv_usec;
      ++used;
      continue;
    }
    if (++e.tries > kProbeMaxSendTries) {
      slot.state = BRELM_PROBE_LOST;
      e.tries = 0;
      ++used;
    }
    break;
  }
  bool open = false;
  for (int i = 0; i < h->probe_count; ++i) {
    brelm_probe_slot& slot = e.probes[i];
    if (slot.state == BRELM_PROBE_SENT && MsBetween({slot.sent_sec, slot.sent_usec}, h->now) > kProbeTimeoutMs) {
      slot.state = BRELM_PROBE_LOST;
    }
    open = open || slot.state == BRELM_PROBE_FREE || slot.state == BRELM_PROBE_SENT;
  }
  if (!open) {
    e.state = BRELM_SOCKET_QUERY_DUE;
    e.tries = 0;
    SendConndQuery(h, e);
  }
}

void RecordSpeedAnswer(brelm_protohandle* h, brelm_socket_entry& e, const QOSCSPkg& pkg) {
  if (e.probes == nullptr) return;
  for (int i = 0; i < h->probe_count; ++i) {
    brelm_probe_slot& slot = e.probes[i];
    if (slot.state != BRELM_PROBE_SENT || slot.sequence != pkg.Head.Seq) continue;
    const QOSSpdTstRes& res = pkg.Body.TestRes;
    int64_t round_trip = MsBetween({slot.sent_sec, slot.sent_usec}, h->now);
    int64_t server =
        MsBetween({res.SRecvTime.tv_sec, res.SRecvTime.tv_usec}, {res.SSendTime.tv_sec, res.SSendTime.tv_usec});
    slot.response_ms = static_cast<int32_t>(std::clamp<int64_t>(round_trip - server, INT32_MIN, INT32_MAX));
    slot.state = BRELM_PROBE_ANSWERED;
    return;
  }
}

void ReceiveAnswer(brelm_protohandle* h, brelm_socket_entry& e) {
  auto pkg = std::make_unique<QOSCSPkg>();
  if (!ReceivePacket(h, e.socket, pkg.get())) return;
  if (pkg->Head.Cmd == QOS_SPDTST_RES) {
    RecordSpeedAnswer(h, e, *pkg);
    return;
  }
  if (pkg->Head.Cmd != QOS_GET_RES || e.state != BRELM_SOCKET_QUERY_SENT) return;
  e.state = BRELM_SOCKET_DONE;
  brelm_connd& c = h->connds[e.connd_index];
  const QOSGetRes& res = pkg->Body.QOSGetRes;
  c.group_id = res.GroupID;
  if (res.QosResFlag & QOS_RESFLAG_SCORE) {
    c.score = res.Score;
    c.flags |= QOS_RESFLAG_SCORE;
  }
  if (res.QosResFlag & QOS_RESFLAG_GAMESVR_LIST) {
    CopyGameServers(c, res.GameSvrList);
    c.flags |= QOS_RESFLAG_GAMESVR_LIST;
  }
  if (res.QosResFlag & QOS_RESFLAG_QOSLIST) {
    int count = std::min<int>(res.QosNum, QOS_CS_MAX_QOSLIST);
    c.quality_count = static_cast<uint16_t>(count);
    std::memcpy(c.qualities, res.QosList, sizeof(QOSCSQos) * static_cast<size_t>(count));
    c.flags |= QOS_RESFLAG_QOSLIST;
  }
}

// Marks the sockets whose connd is the host itself done, the others due
// for a query.
void PrepareQueries(brelm_protohandle* h, const char* host) {
  h->result_flags = QOS_RESFLAG_GAMESVR_LIST;
  h->probe_count = 0;
  for (int i = 0; i < h->connd_count; ++i) {
    brelm_socket_entry& e = h->sockets[i];
    e.state = std::strcmp(h->connds[e.connd_index].address, host) == 0 ? BRELM_SOCKET_DONE : BRELM_SOCKET_QUERY_DUE;
  }
  os_gettimeofday(&h->now, nullptr);
  h->probe_start = h->now;
}

void ProbeConnds(brelm_protohandle* h) {
  auto ready = std::make_unique<uint8_t[]>(SOCK_WAIT_SET_SIZE);
  for (;;) {
    bool all_done = true;
    for (int i = 0; i < h->connd_count; ++i) all_done = all_done && h->sockets[i].state == BRELM_SOCKET_DONE;
    if (all_done) return;
    for (int i = 0; i < h->connd_count; ++i) SpeedTestStep(h, h->sockets[i]);
    for (int i = 0; i < h->connd_count; ++i) {
      brelm_socket_entry& e = h->sockets[i];
      if (e.state == BRELM_SOCKET_QUERY_DUE) {
        SendConndQuery(h, e);
      } else if (e.state == BRELM_SOCKET_QUERY_SENT && MsBetween(e.query_sent, h->now) > BRELM_QUERY_TIMEOUT_MS) {
        e.state = BRELM_SOCKET_DONE;
        h->connds[e.connd_index].flags |= BRELM_CONND_QUERY_TIMED_OUT;
        GiveScore(h, e);
      }
    }
    os_gettimeofday(&h->now, nullptr);
    h->wait_set.count = 0;
    for (int i = 0; i < h->connd_count && h->wait_set.count < SOCK_WAIT_SET_SIZE; ++i) {
      sock_handle s = h->sockets[i].socket;
      bool seen = false;
      for (int j = 0; j < h->wait_set.count; ++j) seen = seen || h->wait_set.sockets[j] == s;
      if (!seen && s != SOCK_INVALID) h->wait_set.sockets[h->wait_set.count++] = s;
    }
    if (sock_wait_readable(&h->wait_set, kWaitStepMs, ready.get()) <= 0) continue;
    for (int j = 0; j < h->wait_set.count; ++j) {
      if (!ready[j]) continue;
      for (int i = 0; i < h->connd_count; ++i) {
        if (h->sockets[i].socket == h->wait_set.sockets[j]) {
          ReceiveAnswer(h, h->sockets[i]);
          break;
        }
      }
    }
  }
}

int FindConndByAddress(const brelm_protohandle* h, const char* host) {
  for (int i = 0; i < h->connd_count; ++i) {
    if (std::strcmp(h->connds[i].address, host) == 0) return i;
  }
  return -1;
}

bool ConndServes(const brelm_connd& c, const char* local_address) {
  if (!(c.flags & QOS_RESFLAG_GAMESVR_LIST)) return false;
  uint32_t mask = InetAddr(c.mask);
  if ((InetAddr(local_address) & mask) == (InetAddr(c.address) & mask)) return true;
  uint32_t count = std::min<uint32_t>(c.game_server_count, QOS_CS_MAX_GAMESVR);
  for (uint32_t i = 0; i < count; ++i) {
    if (std::strcmp(c.game_servers[i], local_address) == 0) return true;
  }
  return false;
}

// The connd chosen for a local address, or -1.
int ChooseConnd(const brelm_protohandle* h, const char* local_address) {
  if (h->connd_count <= 0) return -1;
  int start = static_cast<int>(Random()() % static_cast<uint32_t>(h->connd_count));
  for (int i = 0; i < h->connd_count; ++i) {
    int index = (start + i) % h->connd_count;
    if (ConndServes(h->connds[index], local_address)) return index;
  }
  return -1;
}

int Create(brelm_protohandle** out, uint32_t business_id, const char* host, uint16_t port, char* error, int error_size,
           bool always_fetch_list) {
  if (out == nullptr || host == nullptr) {
    WriteError(error, error_size, BRELM_ERR_CREATE);
    return -1;
  }
  auto* h = static_cast<brelm_protohandle*>(std::calloc(1, sizeof(brelm_protohandle)));
  if (h == nullptr) {
    WriteError(error, error_size, BRELM_ERR_CALLOC);
    return -1;
  }
  h->highest_socket = -1;
  h->sequence = static_cast<uint32_t>(Random()());
  h->business_id = business_id;
  sock_startup(2, 0);
  auto fail = [&](const char* text) {
    WriteError(error, error_size, text);
    brelm_close_protohandle(&h);
    return -1;
  };
  if (!LookUpMetas(h)) return fail(BRELM_ERR_CREATE);
  // A host that does not fit the connd record could never be matched again.
  if (std::strlen(host) >= sizeof(brelm_connd::address)) return fail(BRELM_ERR_CONND_LIST);
  if (always_fetch_list || sock_is_numeric_host(host)) {
    if (FetchConndList(h, host, port) != 0) return fail(BRELM_ERR_CONND_LIST);
    PrepareQueries(h, host);
    ProbeConnds(h);
  } else {
    if (BuildHostTable(h, host, port) != 0) return fail(BRELM_ERR_CONND_LIST);
    PrepareQueries(h, host);
  }
  int index = FindConndByAddress(h, host);
  if (index < 0) return fail(BRELM_ERR_FIND_CONND);
  h->chosen_connd = index;
  *out = h;
  return 0;
}

}  // namespace

int brelm_create_protohandle_port(brelm_protohandle** out, uint32_t business_id, const char* host, uint16_t port,
                                  char* error, int error_size) {
  return Create(out, business_id, host, port, error, error_size, false);
}

int brelm_create_protohandle(brelm_protohandle** out, uint32_t business_id, const char* host, uint16_t port,
                             char* error, int error_size) {
  return Create(out, business_id, host, port, error, error_size, true);
}

int brelm_send_report(brelm_protohandle* handle, const char* local_address, const QOSRep* report) {
  if (handle == nullptr || report == nullptr || handle->metas == nullptr) return -1;
  int index = local_address != nullptr ? ChooseConnd(handle, local_address) : handle->chosen_connd;
  if (index < 0 || index >= handle->connd_count) return -1;
  auto pkg = std::make_unique<QOSCSPkg>();
  pkg->Body.QOSRep = *report;
  pkg->Body.QOSRep.CltID[BRELM_CS_STRING_LEN - 1] = '\0';
  pkg->Body.QOSRep.ServerID[BRELM_CS_STRING_LEN - 1] = '\0';
  int r = SendPacket(handle, handle->sockets[index].socket, QOS_REP, pkg.get());
  return r < 0 ? -1 : r;
}

void brelm_free_metas(brelm_protohandle* handle) {
  if (handle == nullptr) return;
  std::free(handle->metas);
  handle->metas = nullptr;
}

void brelm_free_probe_slots(brelm_protohandle* handle) {
  if (handle == nullptr || handle->sockets == nullptr) return;
  for (int i = 0; i < handle->connd_count; ++i) {
    std::free(handle->sockets[i].probes);
    handle->sockets[i].probes = nullptr;
  }
}

int brelm_close_protohandle(brelm_protohandle** handle) {
  if (handle == nullptr || *handle == nullptr) return 0;
  brelm_protohandle* h = *handle;
  brelm_free_metas(h);
  brelm_free_probe_slots(h);
  if (h->sockets != nullptr) {
    for (int i = 0; i < h->connd_count; ++i) {
      if (h->sockets[i].socket != SOCK_INVALID) sock_close(h->sockets[i].socket);
    }
  }
  h->connd_count = 0;
  sock_cleanup();
  std::free(h->sockets);
  std::free(h->connds);
  std::free(h);
  *handle = nullptr;
  return 0;
}

int brelm_pack_cs_pkg(const brelm_protohandle* handle, QOSCSPkg* pkg, char* buffer, int* length, int cut_off) {
  if (handle == nullptr || handle->metas == nullptr || pkg == nullptr || buffer == nullptr || length == nullptr) {
    return static_cast<int>(VYR_ERR_ARGUMENT);
  }
  vyr_buffer net{buffer, *length};
  vyr_buffer host{reinterpret_cast<char*>(pkg), static_cast<int32_t>(sizeof *pkg)};
  int r = vyr_host_to_net(handle->metas->cs_pkg, &net, &host, cut_off);
  *length = net.iBuff;
  return r;
}

int brelm_pack_ss_pkg(const brelm_protohandle* handle, QOSSSPkg* pkg, char* buffer, int* length) {
  if (handle == nullptr || handle->metas == nullptr || pkg == nullptr || buffer == nullptr || length == nullptr) {
    return static_cast<int>(VYR_ERR_ARGUMENT);
  }
  vyr_buffer net{buffer, *length};
  vyr_buffer host{reinterpret_cast<char*>(pkg), static_cast<int32_t>(sizeof *pkg)};
  int r = vyr_host_to_net(handle->metas->ss_pkg, &net, &host, 0);
  *length = net.iBuff;
  return r;
}

int brelm_unpack_ss_pkg(const brelm_protohandle* handle, const char* buffer, int length, QOSSSPkg* pkg) {
  if (handle == nullptr || handle->metas == nullptr || pkg == nullptr || buffer == nullptr || length <= 0) {
    return static_cast<int>(VYR_ERR_ARGUMENT);
  }
  int cut_off = 0;
  if (length >= 4) {
    int head_len = plat::LoadBe16(buffer + 2);
    if (head_len == 8) cut_off = 10;
  }
  vyr_buffer host{reinterpret_cast<char*>(pkg), static_cast<int32_t>(sizeof *pkg)};
  vyr_buffer net{const_cast<char*>(buffer), length};
  return vyr_net_to_host(handle->metas->ss_pkg, &host, &net, cut_off);
}

int brelm_connd_score(const brelm_protohandle* handle, const char* local_address) {
  if (handle == nullptr || local_address == nullptr) return -1;
  for (int i = 0; i < handle->connd_count; ++i) {
    const brelm_connd& c = handle->connds[i];
    if ((c.flags & QOS_RESFLAG_SCORE) && ConndServes(c, local_address)) return c.score;
  }
  return -1;
}

bool brelm_speed_result_of(const brelm_probe_slot* probes, int count, brelm_speed_result* out) {
  if (probes == nullptr || count <= 0 || out == nullptr) return false;
  int n = 0, lost = 0, counted = 0;
  double sum = 0, squares = 0;
  for (int i = 0; i < count; ++i) {
    const brelm_probe_slot& p = probes[i];
    int ms;
    if (p.state == BRELM_PROBE_LOST) {
      ++lost;
      ms = kLostProbeMs;
    } else if (p.state == BRELM_PROBE_ANSWERED) {
      ms = p.response_ms;
    } else {
      continue;
    }
    ++n;
    if (ms < 0 || ms > kMaxCountedResponseMs) continue;
    ++counted;
    sum += ms;
    squares += static_cast<double>(ms) * ms;
  }
  if (counted == 0) return false;
  double mean = sum / counted;
  double variance = squares / counted - mean * mean;
  out->loss_percent = static_cast<uint16_t>(lost * 100 / n);
  out->mean_ms = static_cast<uint16_t>(mean);
  out->deviation_ms = static_cast<uint16_t>(variance > 0 ? std::sqrt(variance) : 0.0);
  out->reserved = 0;
  return true;
}

namespace {
// Piecewise linear through the points (x ascending); 0 past the last.
double Interpolate(const double (*points)[2], int n, double x) {
  if (x <= points[0][0]) return points[0][1];
  for (int i = 1; i < n; ++i) {
    if (x <= points[i][0]) {
      double x0 = points[i - 1][0], y0 = points[i - 1][1], x1 = points[i][0], y1 = points[i][1];
      return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
  }
  return 0.0;
}
}  // namespace

int brelm_speed_score(const brelm_speed_result& result) {
  static const double kRtt[][2] = {{50, 1.0}, {100, 0.9}, {300, 0.8}, {1000, 0.5}, {2000, 0.0}};
  static const double kDeviation[][2] = {{10, 1.0}, {30, 0.8}, {100, 0.6}, {300, 0.5}, {500, 0.0}};
  static const double kLoss[][2] = {{0, 1.0}, {2, 0.9}, {10, 0.8}, {30, 0.5}, {60, 0.0}};
  double f = Interpolate(kRtt, 5, result.mean_ms);
  double g = Interpolate(kDeviation, 5, result.deviation_ms);
  double h = Interpolate(kLoss, 5, result.loss_percent);
  return static_cast<int>(100 * f * g * h);
}
