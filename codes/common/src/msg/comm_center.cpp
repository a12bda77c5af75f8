#include "msg/comm_center.h"

#include "log/logger.h"
#include "msg/comm_center_data.h"
#include "platform/clock.h"
#include "task/task_manager.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace base::comm_center {
namespace {

struct service_entry {
  service_handler handler;
  owner_id owner = 0;
};
struct msg_service_entry {
  msg_handler handler;
  owner_id owner = 0;
};
struct msg_listener {
  msg_handler handler;
  owner_id owner = 0;
  bool delivered = false;
};
struct text_listener {
  text_handler handler;
  owner_id owner = 0;
};
struct js_listener {
  void* context = nullptr;
  js_listener_fn callback = nullptr;
  bool delivered = false;
};
struct keyed_js_listener {
  void* context = nullptr;
  js_keyed_listener_fn callback = nullptr;
  std::string text;
};

// Listener lists are copied on write: a delivery takes the current list by shared pointer
// under the lock (no allocation) and walks it after releasing the lock.
template <class T>
using shared_list = std::shared_ptr<const std::vector<T>>;
template <class T>
using list_registry = std::map<std::string, shared_list<T>, std::less<>>;

struct registries {
  std::mutex mutex;
  std::map<std::string, service_entry, std::less<>> services;
  std::map<std::string, msg_service_entry, std::less<>> msg_services;
  list_registry<msg_listener> msg_listeners;
  list_registry<text_listener> text_listeners;
  list_registry<js_listener> js_listeners;
  std::map<uint32_t, std::vector<msg_listener>> msg_slices;
  std::map<uint32_t, std::vector<js_listener>> js_slices;
  std::map<int32_t, std::vector<msg_listener>> keyed_msg_listeners;
  std::map<int32_t, std::vector<keyed_js_listener>> keyed_js_listeners;
  void* observer_context = nullptr;
  broadcast_observer_fn observer = nullptr;
  std::map<int32_t, remote_sender_fn> remote_senders;
  std::map<int32_t, std::map<std::string, int32_t, std::less<>>> remote_subscriptions;
  std::map<std::string, bool, std::less<>> requested_names;
};

// Constant-initialised, so it can be read after the registries are gone: components derived
// from control_base may be destroyed during exit (or unload) after them, and then find
// nothing to remove.
std::atomic<bool> g_alive{true};

struct live_registries : registries {
  ~live_registries() { g_alive.store(false); }
};

// The registries, or null once they have been destroyed.
registries* state() {
  static live_registries instance;
  return g_alive.load(std::memory_order_acquire) ? &instance : nullptr;
}

#define QEL_CC_STATE_OR_RETURN     \
  registries* const rp_ = state(); \
  if (rp_ == nullptr) return;      \
  registries& r = *rp_

std::atomic<uint16_t> g_seq{1};

template <class T>
shared_list<T> find_list(const list_registry<T>& registry, const char* name) {
  auto it = registry.find(name);
  return it == registry.end() ? nullptr : it->second;
}

template <class T>
void append_to(list_registry<T>& registry, const char* name, T entry) {
  auto& slot = registry[name];
  auto next = slot ? std::make_shared<std::vector<T>>(*slot) : std::make_shared<std::vector<T>>();
  next->push_back(std::move(entry));
  slot = std::move(next);
}

// Replaced lists go to `graveyard`, so that the handlers they hold are destroyed after the
// caller has released the lock (a handler's captures may call into the centre when destroyed).
template <class T, class Pred>
void erase_where(list_registry<T>& registry, Pred drop, std::vector<std::shared_ptr<const void>>& graveyard) {
  for (auto it = registry.begin(); it != registry.end();) {
    const std::vector<T>& list = *it->second;
    bool any = false;
    for (const T& e : list) any = any || drop(e);
    if (!any) {
      ++it;
      continue;
    }
    graveyard.push_back(it->second);
    auto kept = std::make_shared<std::vector<T>>();
    for (const T& e : list) {
      if (!drop(e)) kept->push_back(e);
    }
    if (kept->empty()) {
      it = registry.erase(it);
    } else {
      it->second = std::move(kept);
      ++it;
    }
  }
}

const char* safe(const char* text) { return text != nullptr ? text : ""; }

void stamp(const msg_ptr& msg) {
  if (msg->seq_num_ == 0) msg->seq_num_ = next_msg_seq();
}

// The remote leg of a post: cmd and data as they travel; `name` is what was posted.
void forward_to_remote(const char* name, const std::string& cmd, const std::string& data) {
  std::vector<std::pair<int32_t, remote_sender_fn>> targets;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    if (r.remote_subscriptions.empty()) return;
    for (const auto& [id, names] : r.remote_subscriptions) {
      if (names.find(name) == names.end()) continue;
      auto sender = r.remote_senders.find(id);
      if (sender == r.remote_senders.end() || sender->second == nullptr) continue;
      targets.emplace_back(id, sender->second);
    }
  }
  if (targets.empty()) return;
  comm_center_data packet;
  packet.type = comm_center_data::kBroadcast;
  packet.cmd = cmd;
  packet.data = data;
  const std::string text = packet.ToJson();
  for (const auto& [id, sender] : targets) {
    sender(id, text.c_str(), static_cast<unsigned>(text.size()));
    BASE_LOG_PRINTF(kLogError, "send_broadcast to remote, app id:%d, cmd:%s", id, name);
  }
}

std::string registration_packet(const char* name) {
  comm_center_data packet;
  packet.type = comm_center_data::kRegister;
  packet.cmd = name;
  return packet.ToJson();
}

}  // namespace

// --- registration ----------------------------------------------------------------------------

void register_service(const char* name, service_handler handler, owner_id owner) {
  if (name == nullptr) return;
  service_handler replaced;  // destroyed after the lock is released
  QEL_CC_STATE_OR_RETURN;
  std::lock_guard lock(r.mutex);
  service_entry& entry = r.services[name];
  replaced = std::exchange(entry.handler, std::move(handler));
  entry.owner = owner;
}

void register_msg_service(const char* name, msg_handler handler, owner_id owner) {
  if (name == nullptr) return;
  msg_handler replaced;
  QEL_CC_STATE_OR_RETURN;
  std::lock_guard lock(r.mutex);
  msg_service_entry& entry = r.msg_services[name];
  replaced = std::exchange(entry.handler, std::move(handler));
  entry.owner = owner;
}

void add_js_listener(const char* name, void* context, js_listener_fn callback) {
  if (name == nullptr || callback == nullptr) return;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    if (auto list = find_list(r.js_listeners, name)) {
      for (const js_listener& e : *list) {
        if (e.context == context && e.callback == callback) return;
      }
    }
    append_to(r.js_listeners, name, js_listener{context, callback, false});
  }
  request_remote_reg(name);
}

void add_msg_listener(const char* name, msg_handler handler, owner_id owner) {
  if (name == nullptr) return;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    append_to(r.msg_listeners, name, msg_listener{std::move(handler), owner, false});
  }
  request_remote_reg(name);
}

void add_text_listener(const char* name, text_handler handler, owner_id owner) {
  if (name == nullptr) return;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    append_to(r.text_listeners, name, text_listener{std::move(handler), owner});
  }
  request_remote_reg(name);
}

void remove_services(owner_id owner) {
  // Handlers are moved out and destroyed after the lock is released: a handler's captures may
  // run code of their own when destroyed.
  std::vector<service_handler> dropped;
  std::vector<msg_handler> dropped_msg;
  QEL_CC_STATE_OR_RETURN;
  std::lock_guard lock(r.mutex);
  for (auto it = r.services.begin(); it != r.services.end();) {
    if (it->second.owner == owner) {
      dropped.push_back(std::move(it->second.handler));
      it = r.services.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = r.msg_services.begin(); it != r.msg_services.end();) {
    if (it->second.owner == owner) {
      dropped_msg.push_back(std::move(it->second.handler));
      it = r.msg_services.erase(it);
    } else {
      ++it;
    }
  }
  // `lock` is released before `dropped` and `dropped_msg` are destroyed (reverse order).
}

void remove_listeners(owner_id owner) {
  std::vector<std::shared_ptr<const void>> graveyard;
  QEL_CC_STATE_OR_RETURN;
  std::lock_guard lock(r.mutex);
  erase_where(
      r.msg_listeners, [owner](const msg_listener& e) { return e.owner == owner; }, graveyard);
  erase_where(
      r.text_listeners, [owner](const text_listener& e) { return e.owner == owner; }, graveyard);
  erase_where(
      r.js_listeners, [owner](const js_listener& e) { return owner_of(e.context) == owner; }, graveyard);
}

// --- calls -----------------------------------------------------------------------------------

void call_service(const char* name, const char* body, std::string& reply) {
  if (name == nullptr) return;
  BASE_LOG_PRINTF(kLogTrace, "call_service:%s, body:%s", name, safe(body));
  service_handler handler;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    auto it = r.services.find(name);
    if (it == r.services.end() || !it->second.handler) return;
    handler = it->second.handler;
  }
  handler(body, reply);
  BASE_LOG_PRINTF(kLogTrace, "on call_service:%s, ret:%s", name, reply.c_str());
}

void call_msg_service(const char* name, const msg_ptr& msg) {
  if (name == nullptr) return;
  msg_handler handler;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    auto it = r.msg_services.find(name);
    if (it == r.msg_services.end() || !it->second.handler) return;
    handler = it->second.handler;
  }
  handler(msg);
}

uint16_t next_msg_seq() {
  uint16_t current = g_seq.load(std::memory_order_relaxed);
  uint16_t next;
  do {
    next = static_cast<uint16_t>(current + 1);
    if (next == 0) next = 1;
  } while (!g_seq.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return next;
}

void notify_broadcast_observer(const char* name) {
  void* context = nullptr;
  broadcast_observer_fn observer = nullptr;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    context = r.observer_context;
    observer = r.observer;
  }
  if (observer != nullptr) observer(context, safe(name));
}

void set_broadcast_observer(void* context, broadcast_observer_fn callback) {
  QEL_CC_STATE_OR_RETURN;
  std::lock_guard lock(r.mutex);
  r.observer_context = context;
  r.observer = callback;
}

void post_msg(const char* name, const msg_ptr& msg) {
  if (!msg || name == nullptr) return;
  stamp(msg);
  notify_broadcast_observer(name);
  BASE_LOG_PRINTF(kLogTrace, "send_broadcast:%s, from cpp", name);
  const uint32_t t0 = plat::TickCount();

  shared_list<msg_listener> cpp;
  shared_list<js_listener> js;
  bool has_remote = false;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    cpp = find_list(r.msg_listeners, name);
    js = find_list(r.js_listeners, name);
    has_remote = !r.remote_subscriptions.empty();
  }

  if (cpp && !cpp->empty()) {
    if (!msg->post_) {
      for (const msg_listener& e : *cpp) {
        if (e.handler) e.handler(msg);
      }
    } else {
      post_msg_cpp_func(name, msg);
    }
  }

  std::string text;  // the record's JSON, made once when first needed
  if (js && !js->empty()) {
    if (!msg->post_) {
      text = msg->ToJson();
      for (const js_listener& e : *js) {
        e.callback(e.context, name, text.c_str());
        BASE_LOG_PRINTF(kLogTrace, "send_broadcast to js:%s", name);
      }
    } else {
      const bool run_now = static_cast<uint32_t>(plat::TickCount() - t0) <= 200;
      post_msg_js_func(name, msg, run_now);
    }
  }

  if (has_remote) {
    if (text.empty()) text = msg->ToJson();
    forward_to_remote(name, msg->name_, text);
  }
}

void deliver_local(const char* name, const char* body) {
  if (name == nullptr) return;
  body = safe(body);
  shared_list<text_listener> texts;
  shared_list<js_listener> js;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    texts = find_list(r.text_listeners, name);
    js = find_list(r.js_listeners, name);
  }
  if (texts) {
    for (const text_listener& e : *texts) {
      if (e.handler) e.handler(body);
    }
  }
  if (js) {
    for (const js_listener& e : *js) e.callback(e.context, name, body);
  }
}

void post_msg(const char* name, const char* body) {
  if (name == nullptr) return;
  body = safe(body);
  notify_broadcast_observer(name);
  BASE_LOG_PRINTF(kLogTrace, "send_broadcast:%s, body:%s", name, body);
  deliver_local(name, body);
  forward_to_remote(name, name, body);
}

// --- time-sliced delivery --------------------------------------------------------------------

void post_msg_cpp_func(const char* name, const msg_ptr& msg) {
  if (!msg || name == nullptr) return;
  stamp(msg);
  const uint32_t key = msg->seq_num_;
  std::vector<msg_listener> finished;  // a discarded record, destroyed outside the lock
  QEL_CC_STATE_OR_RETURN;
  {
    std::lock_guard lock(r.mutex);
    auto live = find_list(r.msg_listeners, name);
    if (!live || live->empty() || !msg->post_) {
      // Nobody left to deliver to: a record left behind would swallow a later message that
      // comes round to the same number.
      if (auto rec = r.msg_slices.find(key); rec != r.msg_slices.end()) {
        finished = std::move(rec->second);
        r.msg_slices.erase(rec);
      }
      return;
    }
    if (r.msg_slices.find(key) == r.msg_slices.end()) {
      std::vector<msg_listener> copy(*live);
      for (msg_listener& e : copy) e.delivered = false;
      r.msg_slices.emplace(key, std::move(copy));
    }
  }
  for (;;) {
    msg_handler handler;
    {
      std::lock_guard lock(r.mutex);
      auto rec = r.msg_slices.find(key);
      if (rec == r.msg_slices.end()) return;
      msg_listener* next = nullptr;
      for (msg_listener& e : rec->second) {
        if (!e.delivered) {
          next = &e;
          break;
        }
      }
      if (next == nullptr) {
        finished = std::move(rec->second);
        r.msg_slices.erase(rec);
        return;
      }
      next->delivered = true;
      handler = next->handler;
    }
    const uint32_t t = plat::TickCount();
    if (handler) handler(msg);
    const uint32_t elapsed = plat::TickCount() - t;
    BASE_LOG_PRINTF(kLogTrace, "send_broadcast post_msg_cpp_func to cpp:%s, execute_time:%u", name, elapsed);
    {
      std::lock_guard lock(r.mutex);
      auto rec = r.msg_slices.find(key);
      if (rec == r.msg_slices.end()) return;
      bool remaining = false;
      for (const msg_listener& e : rec->second) remaining = remaining || !e.delivered;
      if (!remaining) {
        finished = std::move(rec->second);
        r.msg_slices.erase(rec);
        return;
      }
    }
    if (elapsed >= 50) {
      // Goes on under the name it was posted with, so a record posted under another name
      // than its own still reaches the rest of that name's listeners.
      Async_task_mgr::PostToMainThread([msg, posted = std::string(name)] { post_msg_cpp_func(posted.c_str(), msg); });
      return;
    }
  }
}

void post_msg_js_func(const char* name, const msg_ptr& msg, bool run_now) {
  if (!msg || name == nullptr) return;
  stamp(msg);
  const uint32_t key = msg->seq_num_;
  QEL_CC_STATE_OR_RETURN;
  {
    std::lock_guard lock(r.mutex);
    auto live = find_list(r.js_listeners, name);
    if (!live || live->empty() || !msg->post_) {
      r.js_slices.erase(key);  // entries are plain pointers: nothing runs when they go
      return;
    }
    if (r.js_slices.find(key) == r.js_slices.end()) {
      std::vector<js_listener> copy(*live);
      for (js_listener& e : copy) e.delivered = false;
      r.js_slices.emplace(key, std::move(copy));
    }
  }
  for (;;) {
    js_listener target;
    {
      std::lock_guard lock(r.mutex);
      auto rec = r.js_slices.find(key);
      if (rec == r.js_slices.end()) return;
      // A page that removed its context may free it: an entry no longer listening is
      // passed over rather than called later from the main thread.
      const auto live = find_list(r.js_listeners, name);
      const auto still_listening = [&live](const js_listener& e) {
        if (!live) return false;
        for (const js_listener& l : *live) {
          if (l.context == e.context && l.callback == e.callback) return true;
        }
        return false;
      };
      js_listener* next = nullptr;
      for (js_listener& e : rec->second) {
        if (e.delivered) continue;
        if (!still_listening(e)) {
          e.delivered = true;
          continue;
        }
        next = &e;
        break;
      }
      if (next == nullptr) {
        r.js_slices.erase(rec);
        return;
      }
      if (run_now) next->delivered = true;
      target = *next;
    }
    const uint32_t t = plat::TickCount();
    if (run_now) {
      const std::string text = msg->ToJson();
      target.callback(target.context, name, text.c_str());
      BASE_LOG_PRINTF(kLogTrace, " post_msg_js_func send_broadcastto js:%s, execute_time:%u", name,
                      plat::TickCount() - t);
      std::lock_guard lock(r.mutex);
      auto rec = r.js_slices.find(key);
      if (rec == r.js_slices.end()) return;
      bool remaining = false;
      for (const js_listener& e : rec->second) remaining = remaining || !e.delivered;
      if (!remaining) {
        r.js_slices.erase(rec);
        return;
      }
    }
    if (!run_now || static_cast<uint32_t>(plat::TickCount() - t) >= 50) {
      Async_task_mgr::PostToMainThread(
          [msg, posted = std::string(name)] { post_msg_js_func(posted.c_str(), msg, true); });
      return;
    }
  }
}

// --- keyed delivery --------------------------------------------------------------------------

void post_keyed_msg(int32_t key, const msg_ptr& msg) {
  if (!msg) return;
  stamp(msg);
  std::vector<msg_listener> handlers;
  std::vector<keyed_js_listener> pages;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    if (auto it = r.keyed_msg_listeners.find(key); it != r.keyed_msg_listeners.end()) {
      handlers = std::move(it->second);
      r.keyed_msg_listeners.erase(it);
    }
    if (auto it = r.keyed_js_listeners.find(key); it != r.keyed_js_listeners.end()) {
      pages = std::move(it->second);
      r.keyed_js_listeners.erase(it);
    }
  }
  for (const msg_listener& e : handlers) {
    if (e.handler) e.handler(msg);
  }
  if (!pages.empty()) {
    const std::string text = msg->ToJson();
    for (const keyed_js_listener& e : pages) {
      e.callback(e.context, text.c_str(), e.text.c_str());
      BASE_LOG_PRINTF(kLogTrace, "send_broadcast to js:%d", key);
    }
  }
}

void add_keyed_msg_listener(int32_t key, msg_handler handler, owner_id owner) {
  QEL_CC_STATE_OR_RETURN;
  std::lock_guard lock(r.mutex);
  r.keyed_msg_listeners[key].push_back(msg_listener{std::move(handler), owner, false});
}

void add_keyed_js_listener(int32_t key, void* context, js_keyed_listener_fn callback, const char* text) {
  if (callback == nullptr) return;
  QEL_CC_STATE_OR_RETURN;
  std::lock_guard lock(r.mutex);
  auto& list = r.keyed_js_listeners[key];
  for (const keyed_js_listener& e : list) {
    if (e.context == context && e.callback == callback) return;
  }
  list.push_back(keyed_js_listener{context, callback, safe(text)});
}

// --- remote applications ---------------------------------------------------------------------

void register_remote_app(int32_t app_id, remote_sender_fn sender) {
  std::vector<std::string> names;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    r.remote_senders[app_id] = sender;
    for (const auto& [name, requested] : r.requested_names) names.push_back(name);
  }
  for (const std::string& name : names) send_request_to_reg_msg(app_id, name.c_str());
}

void send_request_to_reg_msg(int32_t app_id, const char* name) {
  if (name == nullptr) return;
  remote_sender_fn sender = nullptr;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    auto it = r.remote_senders.find(app_id);
    if (it == r.remote_senders.end() || it->second == nullptr) return;
    sender = it->second;
  }
  const std::string text = registration_packet(name);
  sender(app_id, text.c_str(), static_cast<unsigned>(text.size()));
  QEL_CC_STATE_OR_RETURN;
  std::lock_guard lock(r.mutex);
  r.requested_names[name] = true;
}

void send_request_to_reg_msg(const char* name) {
  if (name == nullptr) return;
  std::vector<std::pair<int32_t, remote_sender_fn>> targets;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    for (const auto& [id, sender] : r.remote_senders) {
      if (sender != nullptr) targets.emplace_back(id, sender);
    }
  }
  if (targets.empty()) return;
  const std::string text = registration_packet(name);
  for (const auto& [id, sender] : targets) sender(id, text.c_str(), static_cast<unsigned>(text.size()));
  QEL_CC_STATE_OR_RETURN;
  std::lock_guard lock(r.mutex);
  r.requested_names[name] = true;
}

void request_remote_reg(const char* name) {
  if (name == nullptr) return;
  {
    QEL_CC_STATE_OR_RETURN;
    std::lock_guard lock(r.mutex);
    if (!r.requested_names.emplace(name, false).second) return;
  }
  send_request_to_reg_msg(name);
}

void process_remote_pack(int32_t app_id, const char* data, unsigned length) {
  if (data == nullptr) return;
  comm_center_data packet;
  packet.FromJson(std::string_view(data, length));
  switch (packet.type) {
    case comm_center_data::kRegister: {
      QEL_CC_STATE_OR_RETURN;
      std::lock_guard lock(r.mutex);
      r.remote_subscriptions[app_id][packet.cmd] = 0;
      break;
    }
    case comm_center_data::kBroadcast:
      BASE_LOG_PRINTF(kLogError, "on_broadcast remote:%s, body:%s", packet.cmd.c_str(), packet.data.c_str());
      deliver_local(packet.cmd.c_str(), packet.data.c_str());
      break;
    default: break;  // 2 is accepted and ignored; other values mean nothing
  }
}

// --- tests -----------------------------------------------------------------------------------

void reset_for_tests() {
  registries fresh_holder;  // the old contents are destroyed outside the lock
  QEL_CC_STATE_OR_RETURN;
  {
    std::lock_guard lock(r.mutex);
    std::swap(fresh_holder.services, r.services);
    std::swap(fresh_holder.msg_services, r.msg_services);
    std::swap(fresh_holder.msg_listeners, r.msg_listeners);
    std::swap(fresh_holder.text_listeners, r.text_listeners);
    std::swap(fresh_holder.js_listeners, r.js_listeners);
    std::swap(fresh_holder.msg_slices, r.msg_slices);
    std::swap(fresh_holder.js_slices, r.js_slices);
    std::swap(fresh_holder.keyed_msg_listeners, r.keyed_msg_listeners);
    std::swap(fresh_holder.keyed_js_listeners, r.keyed_js_listeners);
    std::swap(fresh_holder.remote_senders, r.remote_senders);
    std::swap(fresh_holder.remote_subscriptions, r.remote_subscriptions);
    std::swap(fresh_holder.requested_names, r.requested_names);
    r.observer = nullptr;
    r.observer_context = nullptr;
  }
  g_seq.store(1);
}

}  // namespace base::comm_center
