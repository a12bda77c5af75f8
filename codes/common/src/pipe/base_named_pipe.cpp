#include "pipe/base_named_pipe.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "log/logger.h"
#include "platform/byte_order.h"
#include "platform/clock.h"
#include "platform/pipe_transport.h"
#include "platform/text_encoding.h"
#include "platform/thread.h"
#include "platform/wait_result.h"
#include "task/task_manager.h"

namespace base {
namespace {

// Error number for a write thread that could not be started.
constexpr int kPipeNoResources = 8;

class BaseNamedPipeImpl final : public BaseNamedPipe, public std::enable_shared_from_this<BaseNamedPipeImpl> {
 public:
  BaseNamedPipeImpl(const std::u16string& name, bool server, PipeTransform transform, bool length_prefixed)
      : name_(name),
        name_utf8_(plat::Utf16ToUtf8(name)),
        server_(server),
        length_prefixed_(length_prefixed),
        framing_(length_prefixed ? plat::PipeFraming::kByteStream : plat::PipeFraming::kMessage),
        transform_(transform) {}

  virtual ~BaseNamedPipeImpl() { Close(); }

  const std::u16string& GetPipeName() const override { return name_; }
  bool IsConnected() const override { return state_.load() == kPipeStateConnected; }
  bool Start(std::uint32_t timeout_ms, bool wait) override;
  bool SendData(std::string data, bool urgent) override;
  bool SendData(const void* data, std::uint32_t size, bool urgent) override;
  void Close() override;
  void SetUserData(std::uint64_t value) override { user_data_.store(value); }
  std::uint64_t GetUserData() const override { return user_data_.load(); }
  PipeCodeSignal& ConnectedSignal() override { return connected_signal_; }
  PipeDataSignal& DataSignal() override { return data_signal_; }
  PipeCodeSignal& BrokenSignal() override { return broken_signal_; }
  std::uint32_t GetState() const override { return state_.load(); }

 private:
  void ReadThreadMain();
  bool ConnectStep();
  bool ServerConnect();
  bool ClientConnect();
  // Reads packets until the connection ends. Returns the code for the broken
  // signal, or 0 when the connection ends without one (stop, failed wait).
  int ReadPackets(plat::PipeConnection& connection, char* buffer);
  int ReadFailure(int rc, fmt::format_string<int> text);
  void Teardown();
  void WriteThreadMain(std::shared_ptr<plat::PipeConnection> connection);
  bool WriteFailure(int rc, fmt::format_string<int> text);

  void NotifyConnectResult(int code);
  void NotifyData(std::string packet);
  void NotifyBroken(int code);
  bool WaitForDeliveryRoom();
  void PacketDelivered(std::size_t size);

  PipeDataSignal data_signal_;
  PipeCodeSignal broken_signal_;
  PipeCodeSignal connected_signal_;
  const std::u16string name_;
  const std::string name_utf8_;
  const bool server_;
  const bool length_prefixed_;
  const plat::PipeFraming framing_;
  const PipeTransform transform_;

  plat::PipeStopEvent stop_;

  // Serialises Start and Close (and a destructor racing with a Close).
  std::mutex lifecycle_mutex_;
  std::unique_ptr<plat::Thread> read_thread_;  // guarded by lifecycle_mutex_

  // Owned by the read thread once it runs (Start creates the first listener
  // before it starts the thread; Close releases them after joining it).
  std::unique_ptr<plat::PipeListener> listener_;
  std::shared_ptr<plat::PipeConnection> connection_;
  std::unique_ptr<plat::Thread> write_thread_;
  std::uint32_t read_seq_ = 0;  // read thread only
  std::atomic<std::uint32_t> send_seq_{0};

  std::mutex send_mutex_;
  std::condition_variable send_cv_;
  std::deque<std::string> send_queue_;  // guarded by send_mutex_

  // Start's wait for the first connect result.
  std::mutex sync_mutex_;
  std::condition_variable sync_cv_;
  bool connect_reported_ = false;  // guarded by sync_mutex_

  // Received packets queued for the main thread and not yet emitted.
  std::mutex pending_mutex_;
  std::condition_variable pending_cv_;
  std::size_t pending_packets_ = 0;  // guarded by pending_mutex_
  std::size_t pending_bytes_ = 0;    // guarded by pending_mutex_

  std::atomic<std::uint32_t> timeout_{kPipeNoTimeout};
  std::atomic<bool> closing_{false};
  std::atomic<bool> writer_stop_{false};
  std::atomic<std::uint32_t> state_{kPipeStateIdle};
  std::atomic<std::uint64_t> user_data_{0};
};

bool BaseNamedPipeImpl::Start(std::uint32_t timeout_ms, bool wait) {
  if (name_.empty()) return false;
  {
    std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
    if (closing_.load() || read_thread_ || state_.load() != kPipeStateIdle) return false;
    BASE_LOG_TRACE("{} Pipe:{}", server_ ? "Create" : "Connect", name_);
    if (!stop_.valid()) {
      // Without it nothing could end the threads.
      BASE_LOG_ERROR("{} create stop event failed", name_);
      return false;
    }
    timeout_.store(timeout_ms);
    if (server_) {
      int rc = plat::PipeListener::Create(name_utf8_, framing_, &listener_);
      if (rc != plat::kPipeOk) {
        BASE_LOG_ERROR("Create pipe {} failed", name_);
        return false;
      }
    }
    state_.store(kPipeStateConnecting);
    read_thread_ = std::make_unique<plat::Thread>();
    if (!read_thread_->Start([this] { ReadThreadMain(); })) {
      BASE_LOG_ERROR("{} create read thread failed", name_);
      read_thread_.reset();
      listener_.reset();
      state_.store(kPipeStateConnectFailed);
      return false;
    }
  }
  if (!wait) return true;

  std::unique_lock<std::mutex> lock(sync_mutex_);
  auto done = [this] { return connect_reported_ || closing_.load(); };
  if (timeout_ms == kPipeNoTimeout) {
    sync_cv_.wait(lock, done);
  } else {
    sync_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done);
  }
  return state_.load() == kPipeStateConnected;
}

bool BaseNamedPipeImpl::SendData(std::string data, bool urgent) {
  if (data.empty()) return false;
  if (data.size() > kPipeMaxPacketSize) {
    BASE_LOG_ERROR("SendData error, data size:{} too large", data.size());
    return false;
  }
  if (closing_.load()) return false;
  const std::size_t size = data.size();
  BASE_LOG_TRACE("SendData {} size={}", name_, size);
  bool queued = false;
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    if (send_queue_.size() < kPipeMaxQueuedPackets) {
      // The write thread sends; the caller's thread never waits on the pipe.
      if (urgent) {
        send_queue_.push_front(std::move(data));
      } else {
        send_queue_.push_back(std::move(data));
      }
      queued = true;
    }
  }
  if (!queued) {
    BASE_LOG_ERROR("SendData error, send queue is full, size:{}", kPipeMaxQueuedPackets);
    return false;
  }
  send_cv_.notify_one();
  return true;
}

bool BaseNamedPipeImpl::SendData(const void* data, std::uint32_t size, bool urgent) {
  if (data == nullptr || size == 0) {
    BASE_LOG_ERROR("SendData error, input param is invalid");
    return false;
  }
  if (size > kPipeMaxPacketSize) {
    BASE_LOG_ERROR("SendData error, data size:{} too large", size);
    return false;
  }
  return SendData(std::string(static_cast<const char*>(data), size), urgent);
}

void BaseNamedPipeImpl::Close() {
  // Held to the end, so that a second Close (or the destructor) returns only
  // once the first one has finished with the threads.
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  if (closing_.exchange(true)) return;
  stop_.Set();
  // Each waiter checks closing_ under its own mutex; taking it here means the
  // notification cannot fall between a waiter's check and its sleep.
  { std::lock_guard<std::mutex> lock(send_mutex_); }
  send_cv_.notify_all();
  { std::lock_guard<std::mutex> lock(pending_mutex_); }
  pending_cv_.notify_all();
  { std::lock_guard<std::mutex> lock(sync_mutex_); }
  sync_cv_.notify_all();

  if (read_thread_) {
    if (read_thread_->IsCurrent()) {
      // A caller's mistake (a receive transform that closes): joining itself
      // would never end. The threads end on their own now that the stop event
      // is set.
      BASE_LOG_ERROR("{} Close called on the pipe's own thread", name_);
      return;
    }
    read_thread_->Join(plat::kInfinite);
    // The read thread has ended, so write_thread_ no longer changes.
    if (write_thread_) write_thread_->Join(plat::kInfinite);
    write_thread_.reset();
    read_thread_.reset();
    state_.store(kPipeStateBroken);
  }
  listener_.reset();
  connection_.reset();
  std::lock_guard<std::mutex> lock(send_mutex_);
  send_queue_.clear();
}

// ---- read thread ----

void BaseNamedPipeImpl::ReadThreadMain() {
  BASE_LOG_NOTICE("{} enter read thread", name_);
  std::vector<char> buffer;
  for (;;) {
    if (!ConnectStep()) break;
    if (write_thread_) {
      write_thread_->Join(plat::kInfinite);
      write_thread_.reset();
    }
    buffer.resize(kPipeMaxPacketSize);
    read_seq_ = 0;
    send_seq_.store(0);
    writer_stop_.store(false);
    write_thread_ = std::make_unique<plat::Thread>();
    std::shared_ptr<plat::PipeConnection> connection = connection_;
    int code;
    if (!write_thread_->Start([this, connection] { WriteThreadMain(connection); })) {
      BASE_LOG_ERROR("{} create write thread failed", name_);
      write_thread_.reset();
      code = kPipeNoResources;
    } else {
      code = ReadPackets(*connection, buffer.data());
    }
    if (code != 0) NotifyBroken(code);
    Teardown();
    std::vector<char>().swap(buffer);
    if (!server_ || closing_.load()) break;
  }
  BASE_LOG_NOTICE("{} exit read thread", name_);
}

bool BaseNamedPipeImpl::ConnectStep() {
  state_.store(kPipeStateConnecting);
  return server_ ? ServerConnect() : ClientConnect();
}

bool BaseNamedPipeImpl::ServerConnect() {
  int rc = plat::kPipeOk;
  if (!listener_) rc = plat::PipeListener::Create(name_utf8_, framing_, &listener_);
  std::unique_ptr<plat::PipeConnection> accepted;
  if (rc == plat::kPipeOk) rc = listener_->Accept(timeout_.load(), stop_, &accepted);
  // One client at a time: while connected the pipe's socket file is gone, so
  // a second client keeps retrying as it would against a busy pipe.
  listener_.reset();
  if (rc == plat::kPipeOk) {
    connection_ = std::move(accepted);
    BASE_LOG_TRACE("{} connected", name_);
    NotifyConnectResult(kPipeConnected);
    stop_.Wait(100);
    return true;
  }
  if (rc == plat::kPipeErrorTimeout || rc == plat::kPipeErrorStopped) {
    if (rc == plat::kPipeErrorTimeout) BASE_LOG_ERROR("{} connected timeout", name_);
    NotifyConnectResult(kPipeTimeout);
    return false;
  }
  BASE_LOG_ERROR("{} connected failed, last_error:{}", name_, rc);
  NotifyConnectResult(rc);
  return false;
}

bool BaseNamedPipeImpl::ClientConnect() {
  const std::uint32_t started = plat::TickCount();
  const std::uint32_t timeout = timeout_.load();
  bool refusal_logged = false;
  for (;;) {
    std::unique_ptr<plat::PipeConnection> opened;
    int rc = plat::PipeConnection::Connect(name_utf8_, framing_, &opened);
    if (rc == plat::kPipeOk) {
      connection_ = std::move(opened);
      BASE_LOG_TRACE("{} connected", name_);
      NotifyConnectResult(kPipeConnected);
      return true;
    }
    if (rc == plat::kPipeErrorAccessDenied && !refusal_logged) {
      BASE_LOG_ERROR("{} pipe refused: server of another user or unsafe pipe folder", name_);
      refusal_logged = true;
    }
    int wait = stop_.Wait(100);
    if (wait == plat::kPipeOk) {
      BASE_LOG_ERROR("{} connect canceled", name_);
      return false;
    }
    if (wait != plat::kPipeErrorTimeout) {
      BASE_LOG_ERROR("{} connect wait failed", name_);
      NotifyConnectResult(kPipeBroken);
      return false;
    }
    if (timeout == kPipeNoTimeout || plat::TickCount() - started < timeout) continue;
    BASE_LOG_ERROR("{} connect timeout", name_);
    NotifyConnectResult(kPipeTimeout);
    return false;
  }
}

int BaseNamedPipeImpl::ReadPackets(plat::PipeConnection& connection, char* buffer) {
  for (;;) {
    if (closing_.load()) return 0;
    if (!WaitForDeliveryRoom()) return 0;
    std::size_t received = 0;
    if (length_prefixed_) {
      unsigned char prefix[4];
      int rc = connection.ReadExact(prefix, sizeof(prefix), stop_);
      if (rc != plat::kPipeOk) return ReadFailure(rc, "read failed, last_error:{}");
      const std::uint32_t length = plat::LoadLe32(prefix);
      if (length > kPipeMaxPacketSize) {
        BASE_LOG_ERROR("ERROR_NO_SUCH_PACKAGE");
        return kPipeLengthTooLarge;
      }
      // The whole payload or nothing: a short read waits for the rest.
      rc = connection.ReadExact(buffer, length, stop_);
      if (rc != plat::kPipeOk) return ReadFailure(rc, "read failed last_error:{}");
      received = length;
    } else {
      int rc = connection.ReadMessage(buffer, kPipeMaxPacketSize, &received, stop_);
      if (rc == plat::kPipeErrorMoreData) {
        BASE_LOG_ERROR("package too big");
        return kPipePackageTooBig;
      }
      if (rc != plat::kPipeOk) return ReadFailure(rc, "read failed last_error:{}");
    }
    BASE_LOG_TRACE("recv size={}", received);
    if (received == 0) {
      BASE_LOG_ERROR("read error pkg_size:{}", received);
      continue;
    }
    BASE_LOG_TRACE("sequence read read_seq:{}, pkg_size:{}", read_seq_, received);
    ++read_seq_;
    if (transform_) {
      NotifyData(transform_(buffer, static_cast<std::uint32_t>(received), 0));
    } else {
      NotifyData(std::string(buffer, received));
    }
  }
}

int BaseNamedPipeImpl::ReadFailure(int rc, fmt::format_string<int> text) {
  if (rc == plat::kPipeErrorStopped) {
    BASE_LOG_NOTICE("stoped");
    return 0;
  }
  if (rc == plat::kPipeErrorBroken) {
    BASE_LOG_NOTICE("pipe broken");
    return kPipeBroken;
  }
  BASE_LOG_ERROR(text, rc);
  return rc;
}

void BaseNamedPipeImpl::Teardown() {
  {
    std::lock_guard<std::mutex> lock(send_mutex_);
    writer_stop_.store(true);
  }
  if (connection_) connection_->Shutdown();  // wakes the write thread if it waits on the socket
  connection_.reset();                       // the write thread holds its own reference
  state_.store(kPipeStateBroken);
  send_cv_.notify_all();
}

// ---- write thread ----

void BaseNamedPipeImpl::WriteThreadMain(std::shared_ptr<plat::PipeConnection> connection) {
  BASE_LOG_NOTICE("{} enter write thread", name_);
  for (;;) {
    std::string packet;
    {
      std::unique_lock<std::mutex> lock(send_mutex_);
      send_cv_.wait(lock, [this] { return writer_stop_.load() || closing_.load() || !send_queue_.empty(); });
      if (writer_stop_.load() || closing_.load()) break;
      packet = std::move(send_queue_.front());
      send_queue_.pop_front();
    }
    BASE_LOG_TRACE("write {} size={}", name_, packet.size());
    if (transform_) {
      packet = transform_(packet.data(), static_cast<std::uint32_t>(packet.size()), 1);
      if (packet.empty() || packet.size() > kPipeMaxPacketSize) {
        BASE_LOG_ERROR("SendData error, data size:{} too large", packet.size());
        continue;
      }
    }
    const std::uint32_t size = static_cast<std::uint32_t>(packet.size());
    BASE_LOG_TRACE("sequence write send_seq:{}, data_size:{}", send_seq_.fetch_add(1), size);
    int rc;
    if (length_prefixed_) {
      // Length and payload in one gather write: the same bytes as two writes,
      // without waking the peer's reader twice.
      unsigned char prefix[4];
      plat::StoreLe32(prefix, size);
      rc = connection->WriteFrame(prefix, sizeof(prefix), packet.data(), packet.size(), stop_);
    } else {
      rc = connection->Write(packet.data(), packet.size(), stop_);
    }
    if (rc != plat::kPipeOk) {
      WriteFailure(rc, "write failed error={}");
      break;
    }
  }
  BASE_LOG_NOTICE("{} exit write thread", name_);
}

bool BaseNamedPipeImpl::WriteFailure(int rc, fmt::format_string<int> text) {
  if (rc == plat::kPipeErrorStopped) {
    BASE_LOG_ERROR("write failed wait_result={}", rc);
  } else if (rc == plat::kPipeErrorBroken) {
    BASE_LOG_NOTICE("pipe broken");
  } else {
    BASE_LOG_ERROR(text, rc);
  }
  return false;
}

// ---- delivery to the main thread ----

void BaseNamedPipeImpl::NotifyConnectResult(int code) {
  state_.store(code == kPipeConnected ? kPipeStateConnected : kPipeStateConnectFailed);
  {
    std::lock_guard<std::mutex> lock(sync_mutex_);
    connect_reported_ = true;
  }
  sync_cv_.notify_all();
  std::weak_ptr<BaseNamedPipeImpl> weak = weak_from_this();
  Async_task_mgr::PostToMainThread(
      [weak, code] {
        if (auto self = weak.lock()) self->connected_signal_.emit(self, code);
      },
      nullptr);
}

void BaseNamedPipeImpl::NotifyData(std::string packet) {
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    ++pending_packets_;
    pending_bytes_ += packet.size();
  }
  std::weak_ptr<BaseNamedPipeImpl> weak = weak_from_this();
  Async_task_mgr::PostToMainThread(
      [weak, packet = std::move(packet)] {
        if (auto self = weak.lock()) {
          self->PacketDelivered(packet.size());
          self->data_signal_.emit(self, packet);
        }
      },
      nullptr);
}

void BaseNamedPipeImpl::NotifyBroken(int code) {
  state_.store(kPipeStateBroken);
  std::weak_ptr<BaseNamedPipeImpl> weak = weak_from_this();
  Async_task_mgr::PostToMainThread(
      [weak, code] {
        if (auto self = weak.lock()) self->broken_signal_.emit(self, code);
      },
      nullptr);
}

bool BaseNamedPipeImpl::WaitForDeliveryRoom() {
  std::unique_lock<std::mutex> lock(pending_mutex_);
  pending_cv_.wait(lock, [this] {
    return closing_.load() || (pending_packets_ < kPipeMaxPendingPackets && pending_bytes_ < kPipeMaxPendingBytes);
  });
  return !closing_.load();
}

void BaseNamedPipeImpl::PacketDelivered(std::size_t size) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(pending_mutex_);
    wake = pending_packets_ >= kPipeMaxPendingPackets || pending_bytes_ >= kPipeMaxPendingBytes;
    --pending_packets_;
    pending_bytes_ -= size;
  }
  if (wake) pending_cv_.notify_all();
}

}  // namespace

std::shared_ptr<BaseNamedPipe> BaseNamedPipe::Create(const std::u16string& name, bool server, PipeTransform transform,
                                                     bool length_prefixed) {
  if (name.empty()) BASE_LOG_ERROR("pipe_name is invalid");
  return std::make_shared<BaseNamedPipeImpl>(name, server, transform, length_prefixed);
}

}  // namespace base
