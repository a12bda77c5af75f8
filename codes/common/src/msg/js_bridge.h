// The web-page bridge: a table of six C entry points published in the named mapping
// "comm_center<pid>" (decimal process id). The page side, in the same process, opens the
// mapping by name, reads the six addresses (six pointers: 48 bytes here) and calls them.
//
// No entry lets an exception out: a handler or listener that throws is caught, logged, and
// the entry gives the empty reply. Null pointers from the page are refused with a log line.
#pragma once

#include "msg/comm_center.h"

#include <cstdint>
#include <string>

extern "C" {

// Reply callback of the asynchronous call: context, reply, extra.
typedef void (*js_reply_fn)(void* context, const char* reply, const char* extra);

// [0] Runs the service `name` with `body` on this thread and stores in *out a buffer holding
// the reply and its NUL (the empty text for an unknown name, a null name or a throwing
// handler); the caller frees it with js_free_string. A null body reaches the handler as an
// absent body. A null `out` is refused (nothing runs). When the buffer cannot be allocated,
// *out is set to null.
void js_call_service(const char* name, const char* body, char** out);
// [1] Adds a listener (see comm_center::add_js_listener). Null name or callback: refused.
void js_add_listener(const char* name, void* context, base::comm_center::js_listener_fn callback);
// [2] Removes every listener of the context under every name.
void js_remove_listeners(void* context);
// [3] Frees a buffer from entry 0 (null is allowed).
void js_free_string(char* buffer);
// [4] Posts a text broadcast; every listener of the name (the sender's own included) is
// called before it returns. Null name: refused; null body: posted as the empty text.
void js_send_broadcast(const char* name, const char* body);
// [5] Queues the service call on the task manager's general pool and returns at once; on a
// worker, runs the service and calls callback(context, reply, extra). Any null argument:
// logs "[comm_center] call_service_asyn invalid param." and queues nothing.
void asyn_call_service(const char* name, const char* body, void* context, js_reply_fn callback, const char* extra);

}  // extern "C"

namespace base {

// The table as it lies in the mapping, entry 0 first.
struct comm_center_js_api {
  decltype(&js_call_service) call_service;
  decltype(&js_add_listener) add_listener;
  decltype(&js_remove_listeners) remove_listeners;
  decltype(&js_free_string) free_string;
  decltype(&js_send_broadcast) send_broadcast;
  decltype(&asyn_call_service) call_service_async;
};
static_assert(sizeof(comm_center_js_api) == 6 * sizeof(void*));

// "comm_center" followed by the process id in decimal, e.g. "comm_center4711".
std::string js_api_mapping_name(uint32_t process_id);

// Creates (or opens, when this process's mapping of that name exists) the mapping
// "comm_center<own pid>" and writes the six entries into it. A mapping of that name owned by
// another user is refused. The mapping stays until withdraw_js_api or the end of the
// process, when it is unlinked. Returns false when it could not be published (nothing is
// retried).
bool publish_js_api();

// Closes and unlinks the published mapping, if any.
void withdraw_js_api();

}  // namespace base
