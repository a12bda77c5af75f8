#pragma once
// The plugin's client of the platform client: asks for the login ticket (command 4) and the
// set name (command 7) over the pipe "A359EA1996100419991124F67329E15E" and hands the answers
// (commands 5 and 8) to its observers. The login ticket is a credential: this client passes it
// to the observers only and never writes it anywhere.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ipc_merrow_event.h"

namespace base {
class BaseNamedPipe;
}

namespace platform_wire {
inline constexpr const char* kPipeName = "A359EA1996100419991124F67329E15E";
inline constexpr uint32_t kReqLoginTicket = 4;
inline constexpr uint32_t kResLoginTicket = 5;
inline constexpr uint32_t kNotify = 6;
inline constexpr uint32_t kReqSetName = 7;
inline constexpr uint32_t kResSetName = 8;
// Received packets above this size are refused.
inline constexpr size_t kMaxPacketBytes = 2048;

// A packet: the command id, then `text` and a NUL when `text` is not empty.
std::string Packet(uint32_t command, const std::string& text = std::string());
}  // namespace platform_wire

class CDVQ_Proxy_Wrapper final {
 public:
  CDVQ_Proxy_Wrapper();
  // Runs uninitialize.
  ~CDVQ_Proxy_Wrapper();
  CDVQ_Proxy_Wrapper(const CDVQ_Proxy_Wrapper&) = delete;
  CDVQ_Proxy_Wrapper& operator=(const CDVQ_Proxy_Wrapper&) = delete;

  // Closes and releases the endpoint; safe to call again. REQUIRES: not on a pipe thread.
  virtual void uninitialize();
  // Creates the client endpoint and connects, waiting up to 1000 ms. Returns 0 when connected,
  // -1 otherwise. The client never reconnects.
  virtual int32_t initialize();

  // Appends the observer (not owned; null entries are skipped when calling).
  void AddObserver(IPC_MerrowEvent* observer);

  // Queue command 4 or 7; return the send result, false without an endpoint.
  bool NotifyReqLoginTicket();
  bool NotifyReqSetName();
  // Queues a caller's buffer as one packet; false without an endpoint.
  bool SendData(const void* data, uint32_t size);

  // The task manager's main-thread pump (the same one the app object runs first each frame).
  void RunTasks();

  // Signal handlers, run on the frame thread by the task pump.
  void OnPipeConnected(std::shared_ptr<base::BaseNamedPipe> pipe, int code);
  void OnPipeData(std::shared_ptr<base::BaseNamedPipe> pipe, const std::string& data);
  void OnPipeBroken(std::shared_ptr<base::BaseNamedPipe> pipe, int code);

 private:
  bool Send(uint32_t command, const char* operation);

  std::shared_ptr<base::BaseNamedPipe> pipe_;
  std::vector<IPC_MerrowEvent*> observers_;
};
