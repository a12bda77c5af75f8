// One end of a named pipe that exchanges framed packets with a peer process.
//
// A server endpoint creates the pipe and waits for a client; a client endpoint
// opens a pipe that a peer serves (retrying every 100 ms until the time-out).
// The pipe's socket is "kemb_base_pipe" + name in the per-user pipe folder
// (platform/pipe_transport.h).
//
// Framing (both directions):
//   - length-prefixed: a 32-bit little-endian length n, then n payload bytes,
//     1 <= n <= kPipeMaxPacketSize. A received length of 0 is logged and
//     skipped; a received length above the maximum breaks the connection
//     with kPipeLengthTooLarge.
//   - message mode (length_prefixed = false): each packet is one message of at
//     most kPipeMaxPacketSize bytes; a longer one breaks the connection with
//     kPipePackageTooBig.
// With a transform, the bytes on the wire (and the length) are those of the
// transformed packet. A packet is delivered only when it arrived whole.
//
// Codes reported through the signals:
//   kPipeConnected (0)        connected signal: connected.
//   kPipeTimeout (1460)       connected signal: a client found no server within
//                             the time-out; a server's wait for a client ended
//                             by the time-out or by Close.
//   kPipeBroken (109)         connected signal: the client's wait between
//                             attempts failed. Broken signal: the peer closed or
//                             reset the pipe (also in the middle of a frame).
//   kPipeLengthTooLarge (1364) broken signal: a received length above 131072.
//   kPipePackageTooBig (234)  broken signal: a received message longer than
//                             131072 bytes (message mode).
//   any other                 the system error of the server's wait, a read or
//                             a write (Windows numbers, see pipe_transport.h).
// A connection ended by Close gives no broken signal.
//
// THREADS AND OWNERSHIP
//   - An endpoint is always held by std::shared_ptr (Create returns one). The
//     owner's last reference may be dropped on any thread except the endpoint's
//     own read and write threads; the destructor runs Close.
//   - Each started endpoint runs one read thread (connect, then read) and, per
//     connection, one write thread (drains the send queue). Neither holds a
//     reference to the endpoint that keeps it alive.
//   - SendData never waits for the peer and does no I/O: it queues, and the
//     write thread writes every packet, whole and in queue order.
//   - Every signal is emitted on the thread that pumps the task manager's
//     main-thread queue (Async_task_mgr::ProcessMainThreadTasks), never on the
//     endpoint's threads. Each queued emission holds a weak reference: after
//     the endpoint is destroyed, queued emissions do nothing. While it exists
//     they still run after Close (so the 1460 of a server closed during its
//     wait is seen). Slots are called with (this endpoint's shared_ptr, code or
//     packet); a slot may Close the endpoint and drop the owner's reference.
//   - Connect slots on the pumping thread (signals take no lock), normally
//     before Start.
//   - Start, SendData and Close may be called from any thread (they are safe
//     against each other), but Close waits for the endpoint's threads, so it
//     must not be called from them (a slot may call it: slots run on the pump).
//   - Received packets that wait for the pump are bounded (kPipeMaxPendingPackets
//     packets or kPipeMaxPendingBytes bytes); beyond that the read thread stops
//     reading until the pump catches up, so a flooding peer is slowed, not
//     buffered without limit. Nothing is dropped.
//
// STATES (GetState): 0 idle, 1 connecting, 2 connect failed, 3 connected,
// 4 broken (also after a teardown by Close). A client endpoint connects at most
// once: a failed or broken client is never restarted; its owner creates a new
// endpoint. A server endpoint serves one client at a time (while it is
// connected its socket file is gone, so other clients keep retrying as against
// a busy pipe) and accepts the next client after each teardown, waiting up to
// the same time-out. Packets still queued wait for that next client.
// Both ends must use the same framing; the peer must run as the same user (a
// client refuses a server of another user, a server drops such a client).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "pipe/signals.h"

namespace base {

class BaseNamedPipe;

inline constexpr int kPipeConnected = 0;
inline constexpr int kPipeTimeout = 1460;
inline constexpr int kPipeBroken = 109;
inline constexpr int kPipeLengthTooLarge = 1364;
inline constexpr int kPipePackageTooBig = 234;

inline constexpr std::uint32_t kPipeMaxPacketSize = 131072;
// Packets that may wait in the send queue at once.
inline constexpr std::size_t kPipeMaxQueuedPackets = 10000;
// Received packets that may wait for the main-thread pump at once.
inline constexpr std::size_t kPipeMaxPendingPackets = 4096;
inline constexpr std::size_t kPipeMaxPendingBytes = 8u * 1024 * 1024;
// Time-out of Start that never ends.
inline constexpr std::uint32_t kPipeNoTimeout = 0xFFFFFFFFu;

enum PipeState : std::uint32_t {
  kPipeStateIdle = 0,
  kPipeStateConnecting = 1,
  kPipeStateConnectFailed = 2,
  kPipeStateConnected = 3,
  kPipeStateBroken = 4,
};

// Applied to each packet: direction 1 when sending, 0 when receiving. Runs on
// the write thread (sending) or the read thread (receiving). A send transform
// that yields an empty packet or one above kPipeMaxPacketSize drops the packet
// (logged).
using PipeTransform = std::string (*)(const char* data, std::uint32_t size, int direction);

using PipeCodeSignal = detail_for_signals::signal<std::shared_ptr<BaseNamedPipe>, int>;
using PipeDataSignal = detail_for_signals::signal<std::shared_ptr<BaseNamedPipe>, const std::string&>;

class BaseNamedPipe {
 public:
  // Constructs an endpoint for pipe `name` (without prefix). An empty name is
  // logged at ERROR ("pipe_name is invalid"); the endpoint is still returned
  // and its Start refuses. Never returns null.
  static std::shared_ptr<BaseNamedPipe> Create(const std::u16string& name, bool server, PipeTransform transform,
                                               bool length_prefixed);

  virtual const std::u16string& GetPipeName() const = 0;

  // True while connected (state 3).
  virtual bool IsConnected() const = 0;

  // Starts the endpoint once: only from state 0 and before Close; any other
  // call returns false at once. A server creates its pipe here (failure: ERROR
  // "Create pipe %ws failed", false). Then the read thread connects in the
  // background: a client retries every 100 ms until `timeout_ms` has passed
  // since its first attempt; a server waits up to `timeout_ms` for a client
  // (kPipeNoTimeout: no limit). The outcome is always reported through the
  // connected signal.
  // Without `wait`, returns true once the read thread runs. With `wait`, blocks
  // up to `timeout_ms` for the outcome and returns whether it connected; it may
  // return false while the connection is still being made (the signal then
  // reports the real outcome).
  virtual bool Start(std::uint32_t timeout_ms, bool wait) = 0;

  // Queues one packet: at the front when `urgent`, else at the back. Returns
  // false (nothing queued) for an empty text (no log), for more than
  // kPipeMaxPacketSize bytes (ERROR "SendData error, data size:%u too large"),
  // when kPipeMaxQueuedPackets packets already wait (ERROR), or after Close.
  // Does not look at the connection: packets queued while not connected wait
  // for the next connection's write thread. True means queued, not delivered.
  virtual bool SendData(std::string data, bool urgent) = 0;

  // As above with a copy of `size` bytes at `data`; a null pointer or size 0
  // logs ERROR "SendData error, input param is invalid" and returns false.
  virtual bool SendData(const void* data, std::uint32_t size, bool urgent) = 0;

  // Stops the endpoint: only the first call acts. Ends the connection (no broken
  // signal), waits for the read and write threads, and releases the pipe.
  // Packets still queued are not sent. Afterwards Start and SendData refuse.
  // REQUIRES: not called on the endpoint's own read or write thread.
  virtual void Close() = 0;

  // A value the owner may attach; the endpoint never reads it.
  virtual void SetUserData(std::uint64_t value) = 0;
  virtual std::uint64_t GetUserData() const = 0;

  // Connect result: kPipeConnected or a failure code.
  virtual PipeCodeSignal& ConnectedSignal() = 0;
  // One whole received packet (after the transform).
  virtual PipeDataSignal& DataSignal() = 0;
  // The code that ended a connection.
  virtual PipeCodeSignal& BrokenSignal() = 0;

  // The current PipeState (may change at any moment from the endpoint's threads).
  virtual std::uint32_t GetState() const = 0;

 protected:
  BaseNamedPipe() = default;
  ~BaseNamedPipe() = default;
};

}  // namespace base
