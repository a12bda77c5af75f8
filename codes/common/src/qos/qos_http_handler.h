// Posts telemetry records to the collection server over HTTP: a multipart form with one field
// "brelm" whose content is the report text (qos_common.h), sent through libcurl's multi
// interface by one worker thread of the sender's own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <list>
#include <mutex>
#include <string>

#include "msg/control_base.h"
#include "qos/qos_common.h"
#include "qos/qos_record.h"

namespace ulbo_dvq::adapt_for_imports::qos {

// A copy of a record waiting for the worker.
struct QueuedReport {
  QosRecord record;
  bool to_new_server = false;
  bool retried = false;
};

// Limits of one request. A server that accepts and never answers is given up after
// total_ms; one that cannot be reached after connect_ms.
struct HttpTransferLimits {
  uint32_t connect_ms = 5000;
  uint32_t total_ms = 10000;
};

class Qos_http_handler : public base::control_base {
 public:
  // At most this many bytes of a server's answer are kept (the rest is read and dropped).
  static constexpr size_t kMaxResponseBytes = 16 * 1024;
  // At most this many redirects are followed, to http or https only.
  static constexpr long kMaxRedirects = 3;
  // Port of the web domain's road.
  static constexpr uint16_t kWebDomainPort = 8001;
  // Records each queue holds at most (about 20 KB each); a record queued into a full queue
  // drops the oldest one (counted in the log). The worker takes about ten a second.
  static constexpr size_t kMaxQueued = 256;

  Qos_http_handler();
  // Stops the worker (a stop wakes it from its waits) and waits for its end.
  ~Qos_http_handler() override;

  // Stores both host names; false, with a log line, when either is empty (the old ones stay).
  bool SetServerDomain(std::string web_domain, std::string second_domain);
  // The port requests to the second domain go to (80 until set).
  void SetSecondDomainPort(uint16_t port);
  void SetTransferLimits(const HttpTransferLimits& limits);

  // Queues a copy of `record` at the back of the real-time queue (dropping the oldest record of
  // a full queue), wakes the worker and starts it when it does not run. True when the worker
  // runs (the report is passed on). Thread-safe; never waits for the network; the caller may
  // reuse its record at once.
  bool Report(const QosRecord& record, bool to_new_server, bool retried);
  // The same on the offline queue, which the worker reads only while the real-time queue is
  // empty.
  bool ReportOffline(const QosRecord& record, bool to_new_server, bool retried);

  // Stops the worker within a budget of max(timeout_ms, 2000) ms: the worker ends at the first
  // iteration run wholly in the stop that leaves no request in flight (records still queued do
  // not hold it), or once the iterations with requests in flight have used the budget. During
  // the stop a step drives the transfers for up to its 50 ms. The stop wakes the worker from
  // its waits, so an idle worker ends at once. Then every record still queued goes to the
  // failed-report list ("tcp_"). True when no request was in flight at the end (also when the
  // worker never ran).
  bool WaitForStop(uint32_t timeout_ms);

  // For inspection: records waiting in the real-time queue.
  size_t QueuedCount() const;
  // Records dropped from the real-time queue to keep its bound.
  uint64_t DroppedCount() const;

  struct HttpTask;

 private:
  bool StartWorker();
  void Enqueue(const QosRecord& record, bool to_new_server, bool retried);
  void worker();
  bool TakeOne(QueuedReport& out, bool& offline);
  bool PushTask(const QueuedReport& report, bool offline);
  void Step();
  bool WaitSockets(uint32_t ms);
  void Perform();
  void OnEnd();
  void LogResults();
  void Cleanup();
  bool StopAsked() const { return stop_ || stop_budget_ > 0; }
  // The worker's waits: Pause lasts `ms` unless a stop is asked; WaitForWork also ends when a
  // record is queued; WaitForPace, while records are queued, lasts until `next_take` unless
  // the worker is told to end (so a stop still takes the records queued, at the pace).
  void Pause(std::chrono::milliseconds ms);
  void WaitForPace(std::chrono::steady_clock::time_point next_take);
  void WaitForWork(std::chrono::milliseconds ms);

  std::mutex worker_lock_;  // guards worker_ (producers start it, the stopping thread ends it)
  std::future<void> worker_;
  mutable std::mutex queue_lock_;
  std::mutex offline_lock_;
  std::deque<QueuedReport> queue_;
  std::deque<QueuedReport> offline_queue_;
  std::condition_variable wake_;                                 // with queue_lock_: a record queued, a stop asked
  DropCounter dropped_{"[Qos_http_handler] queue", kMaxQueued};  // guarded by queue_lock_
  DropCounter offline_dropped_{"[Qos_http_handler] offline queue", kMaxQueued};  // offline_lock_
  std::list<HttpTask*> tasks_;                                                   // worker thread only
  std::atomic<bool> stop_{true};
  std::atomic<bool> timeout_stopped_{false};
  std::atomic<uint32_t> stop_budget_{0};
  void* multi_ = nullptr;     // CURLM*, worker thread only
  uint32_t request_seq_ = 0;  // worker thread only
  std::mutex domain_lock_;    // guards the domains, the port and the limits
  std::string web_domain_;
  std::string second_domain_;
  uint16_t second_port_ = 80;
  HttpTransferLimits limits_;
};

}  // namespace ulbo_dvq::adapt_for_imports::qos
