// UDP telemetry client: sends quality reports (QOSRep) to an access server
// (a connd) as QOSCSPkg packets of the metalib "qos_cs", packed with
// vyr/vyr_net.h and sent through the base library's sockets (pal/sock.h).
//
// Usage, as the telemetry object does it:
//
//   brelm_protohandle* h = nullptr;
//   char error[256];
//   if (brelm_create_protohandle_port(&h, 0, "qos.example", 8000, error, sizeof error) != 0) {
//     // error holds the reason; h stays none
//   }
//   brelm_send_report(h, nullptr, &report);   // bytes sent, or -1
//   brelm_close_protohandle(&h);              // h is none afterwards
//
// A handle has no lock: use each handle from one thread at a time. Different
// handles may be used on different threads at once.
#pragma once

#include <cstdint>

#include "pal/os_time.h"
#include "pal/sock.h"
#include "telemetry_client/qos_records.h"
#include "vyr/vyr_metalib.h"

// Size of a packed packet buffer and of one received datagram.
inline constexpr int BRELM_PACKET_SIZE = 20156;
// Waits of the connd-list fetch and of a connd query.
inline constexpr int BRELM_LIST_TRIES = 3;
inline constexpr int BRELM_LIST_WAIT_MS = 2000;
inline constexpr int BRELM_QUERY_TIMEOUT_MS = 3000;
inline constexpr int BRELM_QUERY_MAX_TRIES = 4;

// Socket entry states.
inline constexpr int32_t BRELM_SOCKET_PROBING = 1;
inline constexpr int32_t BRELM_SOCKET_QUERY_DUE = 2;
inline constexpr int32_t BRELM_SOCKET_QUERY_SENT = 3;
inline constexpr int32_t BRELM_SOCKET_DONE = 4;

// Probe slot states.
inline constexpr int32_t BRELM_PROBE_FREE = 0;
inline constexpr int32_t BRELM_PROBE_SENT = 1;
inline constexpr int32_t BRELM_PROBE_LOST = 2;
inline constexpr int32_t BRELM_PROBE_ANSWERED = 3;

// Connd flags besides the QosResFlag bits (2 score, 4 quality list, 8
// game-server list).
inline constexpr uint32_t BRELM_CONND_CREATED = 16;
inline constexpr uint32_t BRELM_CONND_QUERY_TIMED_OUT = 0x80000000u;

// Error texts of creation.
inline constexpr const char* BRELM_ERR_CALLOC = "calloc err";
inline constexpr const char* BRELM_ERR_CREATE = "brelm_create_protohandle err";
inline constexpr const char* BRELM_ERR_CONND_LIST = "brelm_get_qosconnd_iplist fail";
inline constexpr const char* BRELM_ERR_FIND_CONND = "brelm_find_connd_by_ip fail";

// The metas the client uses, looked up by name at creation.
struct brelm_meta_set {
  const vyr_metalib* cs_lib;
  const vyr_meta* cs_head;  // QOSCSPkgHead
  const vyr_meta* cs_body;  // QOSCSPkgBody
  const vyr_meta* cs_pkg;   // QOSCSPkg
  const vyr_metalib* ss_lib;
  const vyr_meta* ss_head;  // QOSSSPkgHead
  const vyr_meta* ss_body;  // QOSSSPkgBody
  const vyr_meta* ss_pkg;   // QOSSSPkg
};

struct brelm_probe_slot {
  uint32_t sequence;
  int32_t sent_sec;
  int32_t sent_usec;
  int32_t response_ms;
  int32_t state;  // BRELM_PROBE_*
};

struct brelm_speed_result {
  uint16_t mean_ms;
  uint16_t deviation_ms;
  uint16_t loss_percent;
  uint16_t reserved;
};

struct brelm_socket_entry {
  sock_handle socket;
  int32_t connd_index;
  int32_t state;             // BRELM_SOCKET_*
  brelm_probe_slot* probes;  // probe-count slots (none when 0)
  os_time_value query_sent;
  brelm_speed_result speed;
  int32_t tries;
};

struct brelm_connd_address {
  char address[32];  // NUL at byte 31 at the latest
  uint32_t port;
};

// One connd, as its answer (QOSGetRes) described it.
struct brelm_connd {
  char address[128];  // NUL at byte 127 at the latest
  uint32_t flags;     // BRELM_CONND_CREATED | QosResFlag bits | BRELM_CONND_QUERY_TIMED_OUT
  uint16_t score;
  uint16_t quality_count;
  uint16_t group_id;
  QOSCSQos qualities[QOS_CS_MAX_QOSLIST];
  uint32_t address_count;
  brelm_connd_address addresses[QOS_CS_MAX_CONNDIP];
  char mask[32];
  uint32_t game_server_count;
  char game_servers[QOS_CS_MAX_GAMESVR][32];
};

struct brelm_protohandle {
  brelm_meta_set* metas;
  uint32_t result_flags;  // QosResFlag asked for in a connd query (8)
  uint32_t business_id;
  int32_t chosen_connd;  // index of the connd that reports go to
  int32_t connd_count;
  brelm_socket_entry* sockets;  // connd_count entries, same index as connds
  brelm_connd* connds;
  os_time_value now;  // clock of the last loop step
  os_time_value probe_start;
  sock_wait_set wait_set;
  int32_t highest_socket;
  uint32_t sequence;    // incremented before every packet; the packet's Seq
  int32_t probe_count;  // speed-test probes per connd (0: no speed test)
};

// Creates a handle for host:port.
// - A numeric host ("1.2.3.4") is asked for the connd list: up to 3 tries,
//   each a query and a wait of up to 2 s for the answer whose Seq is that
//   query's; other datagrams (another sequence or command, bytes that do not
//   unpack) are passed over, so a try without its answer ends after its 2 s.
//   An answer without a connd fails. The first connd of the answer must be
//   the host itself.
// - A host name makes a one-connd table for that host: no packet is sent to
//   it; it costs a name resolution (the system's resolver: the hosts file,
//   then DNS) and opening a UDP socket. Tests use "localhost" or loopback
//   addresses only.
// Returns 0 and the handle in *out; or -1, *out unchanged, with one of the
// BRELM_ERR_* texts written into error (cut to error_size, always
// NUL-terminated; error may be none). Everything a failed creation built is
// freed.
int brelm_create_protohandle_port(brelm_protohandle** out, uint32_t business_id, const char* host, uint16_t port,
                                  char* error, int error_size);
// The same, but always asks the host for the connd list, numeric or not.
int brelm_create_protohandle(brelm_protohandle** out, uint32_t business_id, const char* host, uint16_t port,
                             char* error, int error_size);

// Sends one report as a QOS_REP packet (Seq one above the previous packet's).
// CltID and ServerID go out with at most 31 bytes each. Without a local
// address the report goes to the chosen connd; with one, to a connd chosen
// for that address (same subnet by the connd's mask, or the address among
// its game servers). Returns the bytes sent (> 0), 0 when the socket would
// block, or -1: a missing handle or report, no connd for the local address,
// a packing error or a failed send.
int brelm_send_report(brelm_protohandle* handle, const char* local_address, const QOSRep* report);

// Closes every socket, frees the handle and sets *handle to none. Returns 0
// (also when *handle is none already).
int brelm_close_protohandle(brelm_protohandle** handle);

// Without a caller in the plugin:

// Frees the meta set alone.
void brelm_free_metas(brelm_protohandle* handle);
// Frees every socket entry's probe slots.
void brelm_free_probe_slots(brelm_protohandle* handle);
// Packs a whole QOSCSPkg with the given cut-off version into buffer
// (capacity *length; bytes written on return). 0 or a vyr result code.
int brelm_pack_cs_pkg(const brelm_protohandle* handle, QOSCSPkg* pkg, char* buffer, int* length, int cut_off);
// Packs a whole QOSSSPkg (current version). 0 or a vyr result code.
int brelm_pack_ss_pkg(const brelm_protohandle* handle, QOSSSPkg* pkg, char* buffer, int* length);
// Unpacks a QOSSSPkg image: cut-off 10 when the head's HeadLen (bytes 2 and
// 3, big-endian) is 8, else the current version. 0 or a vyr result code.
int brelm_unpack_ss_pkg(const brelm_protohandle* handle, const char* buffer, int length, QOSSSPkg* pkg);
// The score of the first connd that has a score and a game-server list and
// matches local_address as brelm_send_report chooses; -1 when none.
int brelm_connd_score(const brelm_protohandle* handle, const char* local_address);

// The speed result of `count` probe slots (a lost probe counts as 3000 ms
// and as lost; response times outside 0..6000 ms are left out). False when
// no probe counts.
bool brelm_speed_result_of(const brelm_probe_slot* probes, int count, brelm_speed_result* out);
// The score 0..100 of a speed result.
int brelm_speed_score(const brelm_speed_result& result);
