// IPC_MerrowEvent: what the platform-client pipe client tells its observers. The app object
// implements it. The interface's own versions do nothing.
#pragma once

#include <cstdint>
#include <string>

class IPC_MerrowEvent {
 public:
  // Never called.
  virtual void OnRecvReserved(uint32_t /*value*/) {}
  // The platform client's login ticket. A credential: never logged.
  virtual void OnRecvLoginTicket(const std::string& /*ticket*/) {}
  // Command 6 (no payload).
  virtual void OnRecvNotify() {}
  // The set name: the key of the player's set in the team-plan file.
  virtual void OnRecvSetName(const std::string& /*name*/) {}

 protected:
  ~IPC_MerrowEvent() = default;
};
