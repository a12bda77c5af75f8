// Events and waitable timers named by small integer ids, so that a frame loop can wait for
// several of them at once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ulbo_dvq::common {

// Copies share one registry; the objects are closed when the last copy goes. Thread-safe:
// the registry is guarded, and a wait holds the objects it waits for, so a Close meanwhile
// takes effect for later waits.
class Event_mgr {
 public:
  Event_mgr();
  ~Event_mgr();

  // Creates an auto-reset event, not signalled, and registers it. False (no id written) when
  // the system cannot make one.
  bool CreateEvent(uint32_t& id);
  // Creates an auto-reset waitable timer, not started, and registers it. False as above.
  bool CreateWaitableTimer(uint32_t& id);
  // Signals the event of that id. False for an unknown id or a timer.
  bool SetEvent(uint32_t id);
  // Starts the timer of that id: it signals at once and then every period_ms (0: once).
  // False for an unknown id, an event, or when the system refuses.
  bool SetTimer(uint32_t id, uint32_t period_ms);
  // Closes the object and forgets its id. False for an unknown id; a failed close keeps the
  // entry and returns false.
  bool Close(uint32_t id);
  // Waits for the known ids of the list (unknown ids are skipped), any one of them or, with
  // wait_all, all of them, for at most timeout_ms (kInfinite: no limit). Returns the id
  // whose object ended the wait (for wait_all the first known id of the list); 0 on
  // time-out or failure. No window messages exist here, so an empty or unknown list only
  // waits out the time-out.
  uint32_t Wait(const std::vector<uint32_t>& ids, bool wait_all, uint32_t timeout_ms);

  struct Registry;

 private:
  std::shared_ptr<Registry> registry_;
};

}  // namespace ulbo_dvq::common
