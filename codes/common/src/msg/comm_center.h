// The message centre: process-wide registries, keyed by message name, that join native
// handlers and the web page.
//  - request services: call_service(name, body, reply) runs the one handler registered
//    under the name, on the calling thread, and the handler fills the reply;
//  - broadcasts: post_msg(name, record) or post_msg(name, text) delivers to every listener of
//    the name: in-process listeners, then web-page listeners, then remote applications;
//  - clean-up by owner: remove_services(owner) / remove_listeners(owner).
//
// Every function may be called from any thread. One internal lock guards all registries; it
// is never held while a handler, listener, callback, observer or sender runs, so any of them
// may call back into the centre. Delivery works on a copy of the listener list taken when the
// delivery starts: a listener added during a post is not called by it, and one removed during
// a post on another thread may still receive that post. Nothing throws out of the centre
// except what a handler or listener itself throws (the web-page bridge catches those).
//
// Names are NUL-terminated byte strings compared byte by byte; a null name is refused (the
// call does nothing). Texts handed to callbacks live only until the callback returns.
#pragma once

#include "msg/msg_base.h"

#include <cstdint>
#include <functional>
#include <string>

namespace base::comm_center {

// Opaque owner identity: the address of a control_base part, or a page's context pointer.
// Kept at full pointer width.
using owner_id = std::uintptr_t;

inline owner_id owner_of(const void* p) { return reinterpret_cast<owner_id>(p); }

// Request handler: the body (may be null) and the reply to fill (empty on entry).
using service_handler = std::function<void(const char* body, std::string& reply)>;
// Message handler / listener: receives its own copy of the record pointer.
using msg_handler = std::function<void(msg_ptr msg)>;
// In-process text listener.
using text_handler = std::function<void(const char* body)>;
// Web-page listener (a C function of the page side): context, name, body.
using js_listener_fn = void (*)(void* context, const char* name, const char* body);
// Keyed web-page listener: context, the message's JSON text, the text given when adding.
using js_keyed_listener_fn = void (*)(void* context, const char* body, const char* text);
// Broadcast observer: context, name.
using broadcast_observer_fn = void (*)(void* context, const char* name);
// Remote application sender: application id, packet text, its length in bytes (no NUL).
using remote_sender_fn = void (*)(int32_t app_id, const char* data, unsigned length);

// --- registration and removal ----------------------------------------------------------------

// Stores the handler under the name, replacing any entry of that name whoever owned it.
void register_service(const char* name, service_handler handler, owner_id owner);
void register_msg_service(const char* name, msg_handler handler, owner_id owner);

// Appends {context, callback} to the name's web-page listeners unless the same context and
// callback are already there (then nothing happens at all); a null callback is refused.
// After appending, request_remote_reg(name).
void add_js_listener(const char* name, void* context, js_listener_fn callback);
// Append to the name's in-process lists without a duplicate test, then request_remote_reg.
void add_msg_listener(const char* name, msg_handler handler, owner_id owner);
void add_text_listener(const char* name, text_handler handler, owner_id owner);

// Erases every request service and message service of the owner.
void remove_services(owner_id owner);
// Erases every in-process listener whose owner, and every web-page listener whose context,
// equals the value, under all names; a name left without listeners is erased. Deliveries
// already in progress (time-sliced ones included) keep their own copies.
void remove_listeners(owner_id owner);

// --- calls and posts -------------------------------------------------------------------------

// Runs the request service of the name with (body, reply) on the calling thread. For an
// unknown name (or an empty handler) the reply is left as passed.
void call_service(const char* name, const char* body, std::string& reply);
// Runs the message service of the name with a copy of the pointer, when there is one.
void call_msg_service(const char* name, const msg_ptr& msg);

// Posts a record. Nothing happens for an empty pointer or a null name. A sequence number of 0
// is stamped with next_msg_seq(). With the post flag clear, every in-process message
// listener and then every web-page listener (each with its own ToJson text) is called at
// once on this thread; with it set, delivery is time-sliced (post_msg_cpp_func,
// post_msg_js_func). Then the remote applications that asked for the name get it.
void post_msg(const char* name, const msg_ptr& msg);
// Posts a text: in-process text listeners, then web-page listeners of the name (the body
// unchanged, the sender's own listener included), then remote applications. A null body is
// posted as the empty text.
void post_msg(const char* name, const char* body);
// The local part of a text post: in-process text listeners, then web-page listeners.
void deliver_local(const char* name, const char* body);

// The next sequence number: 2 first, then 3, ...; after 65535 comes 1; never 0.
uint16_t next_msg_seq();

// Time-sliced delivery of a record whose post flag is set. Each keeps a record of who has
// received the message (keyed by its sequence number) and goes on, in order, with those who
// have not. When one listener's turn takes 50 ms or more (or, for the web-page part, when
// run_now is false) the rest is queued on the task manager's main-thread queue and runs from
// ProcessMainThreadTasks, under the same name. A web-page entry whose context stopped
// listening meanwhile is passed over (its page may have freed the context). The record is
// discarded once every listener has been called (or none is left under the name).
void post_msg_cpp_func(const char* name, const msg_ptr& msg);
void post_msg_js_func(const char* name, const msg_ptr& msg, bool run_now);

// One-shot delivery by integer key: the key's listeners are taken out and each is called once.
void post_keyed_msg(int32_t key, const msg_ptr& msg);
void add_keyed_msg_listener(int32_t key, msg_handler handler, owner_id owner);
// Refused for a null callback; a duplicate {context, callback} under the key is ignored; a
// null text is stored as empty.
void add_keyed_js_listener(int32_t key, void* context, js_keyed_listener_fn callback, const char* text);

void set_broadcast_observer(void* context, broadcast_observer_fn callback);
// Calls the observer with (context, name) when one is set.
void notify_broadcast_observer(const char* name);

// --- remote applications ---------------------------------------------------------------------

// Stores the sender under the id (replacing an earlier one), then sends it a registration
// request for every name the centre's listeners want, in byte order.
void register_remote_app(int32_t app_id, remote_sender_fn sender);
// Sends a registration request {"cmd":name,"data":"","type":1} to one application (when it
// has a sender), or to every application with a sender in ascending id order, and marks the
// name as requested.
void send_request_to_reg_msg(int32_t app_id, const char* name);
void send_request_to_reg_msg(const char* name);
// When the name has not been recorded yet: records it and sends the registration request to
// every application.
void request_remote_reg(const char* name);
// Handles a packet from an application: exactly `length` bytes of `data` are read (no NUL
// needed). Type 1 subscribes the application to cmd; type 2 is ignored; type 3 delivers data
// to the local text and web-page listeners of cmd (deliver_local); anything else, or a packet
// that does not parse, does nothing.
void process_remote_pack(int32_t app_id, const char* data, unsigned length);

// --- tests -----------------------------------------------------------------------------------

// Empties every registry and puts the sequence counter back to its first state. For tests
// only; must not race with other calls.
void reset_for_tests();

}  // namespace base::comm_center
