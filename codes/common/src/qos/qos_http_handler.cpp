#include "qos/qos_http_handler.h"

// The form post API is what the collection server's road was built on; libcurl marks it
// deprecated in favour of the mime API, which sends the same request.
#define CURL_DISABLE_DEPRECATION 1
#include <curl/curl.h>

#include <chrono>
#include <system_error>

#include "log/logger.h"
#include "platform/clock.h"
#include "qos/qos_common.h"
#include "qos/qos_settings.h"

namespace ulbo_dvq::adapt_for_imports::qos {

struct Qos_http_handler::HttpTask {
  CURL* easy = nullptr;
  curl_httppost* form = nullptr;
  curl_httppost* form_last = nullptr;
  std::string response;  // at most kMaxResponseBytes
  long response_code = 0;
  uint32_t seq = 0;
  int32_t qos_id = 0;
};

namespace {

constexpr uint32_t kMinStopBudgetMs = 2000;
constexpr auto kIterationSleep = std::chrono::milliseconds(100);
constexpr uint32_t kSocketWaitMs = 50;

CURLM* Multi(void* handle) { return static_cast<CURLM*>(handle); }

size_t WriteResponse(char* data, size_t size, size_t count, void* user) {
  auto* task = static_cast<Qos_http_handler::HttpTask*>(user);
  if (task == nullptr) return 0;
  const size_t bytes = size * count;
  // The answer is never read; keeping all of it would let a server grow this without bound.
  const size_t room = Qos_http_handler::kMaxResponseBytes - task->response.size();
  task->response.append(data, bytes < room ? bytes : room);
  return bytes;
}

}  // namespace

Qos_http_handler::Qos_http_handler() {
  // Before any thread of ours exists; libcurl's global set-up is not thread-safe everywhere.
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

Qos_http_handler::~Qos_http_handler() {
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    stop_ = true;
  }
  wake_.notify_all();
  std::lock_guard<std::mutex> hold(worker_lock_);
  if (worker_.valid()) worker_.wait();
  worker_ = std::future<void>();
  if (!tasks_.empty() || multi_ != nullptr) Cleanup();
}

bool Qos_http_handler::SetServerDomain(std::string web_domain, std::string second_domain) {
  if (web_domain.empty() || second_domain.empty()) {
    BASE_LOG_ERROR("[Qos_http_handler] SetServerDomain failed");
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(domain_lock_);
    web_domain_ = std::move(web_domain);
    second_domain_ = std::move(second_domain);
  }
  BASE_LOG_TRACE("[Qos_http_handler] SetServerDomain success");
  return true;
}

void Qos_http_handler::SetSecondDomainPort(uint16_t port) {
  std::lock_guard<std::mutex> hold(domain_lock_);
  second_port_ = port;
}

void Qos_http_handler::SetTransferLimits(const HttpTransferLimits& limits) {
  std::lock_guard<std::mutex> hold(domain_lock_);
  limits_ = limits;
}

void Qos_http_handler::Enqueue(const QosRecord& record, bool to_new_server, bool retried) {
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    if (queue_.size() >= kMaxQueued) {
      queue_.pop_front();
      dropped_.Dropped();
    }
    queue_.push_back(QueuedReport{record, to_new_server, retried});
  }
  wake_.notify_all();
}

bool Qos_http_handler::Report(const QosRecord& record, bool to_new_server, bool retried) {
  Enqueue(record, to_new_server, retried);
  BASE_LOG_TRACE("[Qos_http_handler]report qos id={}", record.rep.QosList[0].QosID);
  return StartWorker();
}

bool Qos_http_handler::ReportOffline(const QosRecord& record, bool to_new_server, bool retried) {
  {
    std::lock_guard<std::mutex> hold(offline_lock_);
    if (offline_queue_.size() >= kMaxQueued) {
      offline_queue_.pop_front();
      offline_dropped_.Dropped();
    }
    offline_queue_.push_back(QueuedReport{record, to_new_server, retried});
  }
  wake_.notify_all();
  BASE_LOG_TRACE("[Qos_http_handler] report offline data qos id={}", record.rep.QosList[0].QosID);
  return StartWorker();
}

size_t Qos_http_handler::QueuedCount() const {
  std::lock_guard<std::mutex> hold(queue_lock_);
  return queue_.size();
}

uint64_t Qos_http_handler::DroppedCount() const {
  std::lock_guard<std::mutex> hold(queue_lock_);
  return dropped_.total();
}

void Qos_http_handler::Pause(std::chrono::milliseconds ms) {
  std::unique_lock<std::mutex> hold(queue_lock_);
  wake_.wait_for(hold, ms, [this] { return StopAsked(); });
}

void Qos_http_handler::WaitForPace(std::chrono::steady_clock::time_point next_take) {
  std::unique_lock<std::mutex> hold(queue_lock_);
  if (queue_.empty()) return;
  wake_.wait_until(hold, next_take, [this] { return stop_.load(); });
}

void Qos_http_handler::WaitForWork(std::chrono::milliseconds ms) {
  std::unique_lock<std::mutex> hold(queue_lock_);
  wake_.wait_for(hold, ms, [this] { return StopAsked() || !queue_.empty(); });
}

bool Qos_http_handler::StartWorker() {
  std::lock_guard<std::mutex> hold(worker_lock_);
  if (worker_.valid()) return true;
  stop_ = false;
  stop_budget_ = 0;  // a budget belongs to the stop that set it
  try {
    worker_ = std::async(std::launch::async, [this] { worker(); });
  } catch (const std::system_error&) {
    stop_ = true;
    BASE_LOG_ERROR("[Qos_http_handler] worker cannot start");
    return false;
  }
  return worker_.valid();
}

void Qos_http_handler::worker() {
  BASE_LOG_NOTICE("[Qos_http_handler] worker start");
  timeout_stopped_ = false;
  bool busy = false;
  uint32_t last = plat::TickCount();
  // The pace: one record per 100 ms at most, also while a stop (which cuts the waits short)
  // runs down the requests in flight.
  auto next_take = std::chrono::steady_clock::now();
  while (!stop_) {
    const uint32_t now = plat::TickCount();
    // Whether this whole iteration runs in the stop: the one the stop came in may have passed
    // its take before a record queued just before the stop, which the next iteration sends.
    const bool stopping = stop_budget_ > 0;
    QueuedReport report;
    bool offline = false;
    WaitForPace(next_take);
    if (std::chrono::steady_clock::now() >= next_take && TakeOne(report, offline)) {
      next_take = std::chrono::steady_clock::now() + kIterationSleep;
      PushTask(report, offline);
    }
    Step();
    // Busy: requests are still in flight after this iteration's step. A step that saw the
    // last of them finish leaves none, so a stop ends here rather than taking the next queued
    // record at the pace until the budget is used.
    busy = !tasks_.empty();
    uint32_t budget = stop_budget_;
    if (budget > 0) {
      timeout_stopped_ = busy;
      BASE_LOG_TRACE("[Qos_http_handler] wait for timeout,counting_stop_ms={}", budget);
      if (busy) {
        const uint32_t spent = now >= last ? now - last : 0;
        budget = spent >= budget ? 0 : budget - spent;
        stop_budget_ = budget;
      }
      if ((!busy && stopping) || budget == 0) stop_ = true;
    }
    last = now;
    Pause(kIterationSleep);
  }
  timeout_stopped_ = busy;
  OnEnd();
}

bool Qos_http_handler::TakeOne(QueuedReport& out, bool& offline) {
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    if (!queue_.empty()) {
      out = std::move(queue_.front());
      queue_.pop_front();
      offline = false;
      return true;
    }
  }
  std::lock_guard<std::mutex> hold(offline_lock_);
  if (offline_queue_.empty()) return false;
  out = std::move(offline_queue_.front());
  offline_queue_.pop_front();
  offline = true;
  return true;
}

bool Qos_http_handler::PushTask(const QueuedReport& report, bool offline) {
  if (multi_ == nullptr) multi_ = curl_multi_init();
  CURL* easy = curl_easy_init();
  if ((multi_ == nullptr || easy == nullptr) && !offline) {
    if (easy != nullptr) curl_easy_cleanup(easy);
    AddFailedReport(report.record, report.to_new_server, true);
    return false;
  }

  std::string host;
  uint16_t port = kWebDomainPort;
  HttpTransferLimits limits;
  {
    std::lock_guard<std::mutex> hold(domain_lock_);
    host = report.to_new_server ? second_domain_ : web_domain_;
    if (report.to_new_server) port = second_port_;
    limits = limits_;
  }

  auto* task = new HttpTask;
  task->seq = ++request_seq_;
  task->qos_id = report.record.rep.QosList[0].QosID;
  tasks_.push_back(task);

  CURLMcode added = CURLM_BAD_EASY_HANDLE;
  // A reserved or missing host is never handed to libcurl, which would resolve it.
  if (easy != nullptr && multi_ != nullptr && !IsReservedHost(host)) {
    std::string body;
    BuildReportData(report.record, &body, false);
    curl_formadd(&task->form, &task->form_last, CURLFORM_PTRNAME, "brelm", CURLFORM_COPYCONTENTS, body.c_str(),
                 CURLFORM_END);
    const std::string url = host + ":" + std::to_string(port);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPPOST, task->form);
    // Transfer traces go to standard error: only while the log runs at its debug level.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, base::logger::IsEnabledFast(base::kLogDebug) ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_ms));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total_ms));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WriteResponse);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, task);
    task->easy = easy;
    added = curl_multi_add_handle(Multi(multi_), easy);
  }
  if (added == CURLM_OK) {
    BASE_LOG_TRACE("[Qos_http_handler] PushTask success, seq={}, qos_id={}", task->seq, task->qos_id);
    Perform();
    return true;
  }

  BASE_LOG_ERROR("[Qos_http_handler] PushTask failed, seq={}, qos_id={}, result={}", task->seq, task->qos_id,
                 static_cast<int>(added));
  tasks_.remove(task);
  if (easy != nullptr) curl_easy_cleanup(easy);
  curl_formfree(task->form);
  delete task;
  if (report.retried && !offline) {
    AddFailedReport(report.record, report.to_new_server, true);
  } else {
    // The worker itself is running: queue without touching the worker's future.
    Enqueue(report.record, report.to_new_server, true);
  }
  return false;
}

void Qos_http_handler::Step() {
  if (tasks_.empty()) {
    WaitForWork(kIterationSleep);
    return;
  }
  // A request takes a few rounds of waiting and performing (connect, send, answer). During a
  // stop the step goes on with them within its 50 ms, so that a request a prompt server answers
  // is finished in this iteration instead of holding the stop while the next records are taken.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSocketWaitMs);
  uint32_t wait_ms = kSocketWaitMs;
  for (;;) {
    if (!WaitSockets(wait_ms)) {
      BASE_LOG_ERROR("[Qos_http_handler] curl multi perform error.");
      OnEnd();
      break;
    }
    Perform();  // ends the batch (the task list empties) when nothing is running
    if (!StopAsked() || tasks_.empty()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    wait_ms = static_cast<uint32_t>(left.count());
  }
}

bool Qos_http_handler::WaitSockets(uint32_t ms) {
  if (multi_ == nullptr) return false;
  // Waits on libcurl's own descriptors for at most `ms` (also when it has none, as the
  // descriptor-set road sleeps then), without this layer touching the socket API.
  int ready = 0;
  return curl_multi_poll(Multi(multi_), nullptr, 0, static_cast<int>(ms), &ready) == CURLM_OK;
}

void Qos_http_handler::Perform() {
  if (multi_ != nullptr) {
    int running = 0;
    CURLMcode result;
    do {
      result = curl_multi_perform(Multi(multi_), &running);
    } while (result == CURLM_CALL_MULTI_PERFORM);
    if (running > 0) return;
  }
  OnEnd();
}

void Qos_http_handler::OnEnd() {
  BASE_LOG_NOTICE("[Qos_http_handler] OnEnd.");
  LogResults();
  Cleanup();
}

void Qos_http_handler::LogResults() {
  for (HttpTask* task : tasks_) {
    if (task->easy == nullptr) continue;
    double total = 0;
    double connect = 0;
    curl_easy_getinfo(task->easy, CURLINFO_RESPONSE_CODE, &task->response_code);
    curl_easy_getinfo(task->easy, CURLINFO_TOTAL_TIME, &total);
    curl_easy_getinfo(task->easy, CURLINFO_CONNECT_TIME, &connect);
    BASE_LOG_TRACE("[Qos_http_handler] qos report {}: qos_id={}, seq={}, response_code={}, total_time={}, conn_time={}",
                   task->response_code == 200 ? "success" : "failed", task->qos_id, task->seq, task->response_code,
                   total, connect);
  }
}

void Qos_http_handler::Cleanup() {
  BASE_LOG_NOTICE("[Qos_http_handler] Cleanup.");
  for (HttpTask* task : tasks_) {
    if (task->easy != nullptr) {
      if (multi_ != nullptr) curl_multi_remove_handle(Multi(multi_), task->easy);
      curl_easy_cleanup(task->easy);
    }
    curl_formfree(task->form);
    delete task;
  }
  tasks_.clear();
  if (multi_ != nullptr) curl_multi_cleanup(Multi(multi_));
  multi_ = nullptr;
}

bool Qos_http_handler::WaitForStop(uint32_t timeout_ms) {
  const uint32_t budget = timeout_ms <= kMinStopBudgetMs ? kMinStopBudgetMs : timeout_ms;
  BASE_LOG_NOTICE("[Qos_http_handler] WaitForStop begin (timeout:{})", budget);
  {
    std::lock_guard<std::mutex> hold(worker_lock_);
    if (!worker_.valid()) {
      BASE_LOG_NOTICE("[Qos_http_handler] WaitForStop end return true: ");
      return true;
    }
    {
      std::lock_guard<std::mutex> wake(queue_lock_);
      stop_budget_ = budget;
    }
    wake_.notify_all();
    if (worker_.wait_for(std::chrono::milliseconds(budget)) != std::future_status::ready) {
      // The budget counts only iterations with requests in flight; past it, stop outright so
      // that releasing the future (which waits for the worker) stays bounded.
      {
        std::lock_guard<std::mutex> wake(queue_lock_);
        stop_ = true;
      }
      wake_.notify_all();
    }
    worker_.wait();
    worker_ = std::future<void>();
  }
  BASE_LOG_NOTICE("[Qos_http_handler] WaitForStop end (timeout_stopped:{})", timeout_stopped_ ? "true" : "false");
  BASE_LOG_NOTICE("[Qos_http_handler] Store not upload qos.");
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    dropped_.Flush();
    for (const QueuedReport& report : queue_) AddFailedReport(report.record, report.to_new_server, true);
  }
  return !timeout_stopped_;
}

}  // namespace ulbo_dvq::adapt_for_imports::qos
