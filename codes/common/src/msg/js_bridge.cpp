#include "msg/js_bridge.h"

#include "log/logger.h"
#include "platform/named_mapping.h"
#include "platform/process_info.h"
#include "task/task_manager.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

namespace {

// Logs what escaped a handler or listener; the entry then carries on as if it had not run.
void LogEscaped(const char* entry, const char* name) {
  try {
    throw;
  } catch (const std::exception& e) {
    BASE_LOG_PRINTF(base::kLogError, "[comm_center] %s:%s, exception: %s", entry, name ? name : "", e.what());
  } catch (...) {
    BASE_LOG_PRINTF(base::kLogError, "[comm_center] %s:%s, unknown exception", entry, name ? name : "");
  }
}

std::mutex& MappingMutex() {
  static std::mutex mutex;
  return mutex;
}

plat::NamedMapping& Mapping() {
  // Destroyed at the end of the process (or when the plugin is unloaded), which unlinks it.
  static plat::NamedMapping mapping;
  return mapping;
}

}  // namespace

extern "C" {

void js_call_service(const char* name, const char* body, char** out) {
  if (out == nullptr) {
    BASE_LOG_PRINTF(base::kLogError, "[comm_center] js_call_service invalid param.");
    return;
  }
  *out = nullptr;
  std::string reply;
  try {
    if (name == nullptr) {
      BASE_LOG_PRINTF(base::kLogError, "[comm_center] js_call_service invalid param.");
    } else {
      BASE_LOG_PRINTF(base::kLogTrace, "call_service:%s, from js", name);
      base::comm_center::call_service(name, body, reply);
    }
  } catch (...) {
    LogEscaped("call_service", name);
    reply.clear();
  }
  // The page frees the buffer with js_free_string, so it comes from malloc like the reply
  // buffers it has always been given.
  char* buffer = static_cast<char*>(std::malloc(reply.size() + 1));
  if (buffer == nullptr) return;
  std::memcpy(buffer, reply.c_str(), reply.size() + 1);
  *out = buffer;
}

void js_add_listener(const char* name, void* context, base::comm_center::js_listener_fn callback) {
  if (name == nullptr || callback == nullptr) {
    BASE_LOG_PRINTF(base::kLogError, "[comm_center] js_add_listener invalid param.");
    return;
  }
  try {
    base::comm_center::add_js_listener(name, context, callback);
  } catch (...) {
    LogEscaped("add_listener", name);
  }
}

void js_remove_listeners(void* context) {
  try {
    base::comm_center::remove_listeners(base::comm_center::owner_of(context));
  } catch (...) {
    LogEscaped("remove_listeners", "");
  }
}

void js_free_string(char* buffer) { std::free(buffer); }

void js_send_broadcast(const char* name, const char* body) {
  if (name == nullptr) {
    BASE_LOG_PRINTF(base::kLogError, "[comm_center] js_send_broadcast invalid param.");
    return;
  }
  try {
    BASE_LOG_PRINTF(base::kLogTrace, "send_broadcast:%s, from js", name);
    base::comm_center::post_msg(name, body != nullptr ? body : "");
  } catch (...) {
    LogEscaped("send_broadcast", name);
  }
}

void asyn_call_service(const char* name, const char* body, void* context, js_reply_fn callback, const char* extra) {
  if (name == nullptr || body == nullptr || context == nullptr || callback == nullptr || extra == nullptr) {
    BASE_LOG_PRINTF(base::kLogError, "[comm_center] call_service_asyn invalid param.");
    return;
  }
  try {
    BASE_LOG_PRINTF(base::kLogTrace, "asyn_call_service:%s, from js", name);
    Async_task_mgr::PostTask(
        [name = std::string(name), body = std::string(body), context, callback, extra = std::string(extra)] {
          std::string reply;
          try {
            base::comm_center::call_service(name.c_str(), body.c_str(), reply);
          } catch (...) {
            LogEscaped("call_service_asyn", name.c_str());
            reply.clear();
          }
          callback(context, reply.c_str(), extra.c_str());
        });
  } catch (...) {
    LogEscaped("call_service_asyn", name);
  }
}

}  // extern "C"

namespace base {

std::string js_api_mapping_name(uint32_t process_id) { return "comm_center" + std::to_string(process_id); }

bool publish_js_api() {
  const comm_center_js_api api{&js_call_service, &js_add_listener,   &js_remove_listeners,
                               &js_free_string,  &js_send_broadcast, &asyn_call_service};
  std::lock_guard lock(MappingMutex());
  plat::NamedMapping& mapping = Mapping();
  if (!mapping.is_open() && mapping.CreateOrOpen(js_api_mapping_name(plat::CurrentProcessId()), sizeof api) != 0) {
    return false;
  }
  if (mapping.size() < sizeof api) return false;
  std::memcpy(mapping.view(), &api, sizeof api);
  return true;
}

void withdraw_js_api() {
  std::lock_guard lock(MappingMutex());
  Mapping().Close();
}

}  // namespace base
