// Base of long-lived components that register with the message centre. Everything a
// component registers through these members is owned by its identity (the address of its
// control_base part) and removed when it is destroyed.
#pragma once

#include "msg/comm_center.h"
#include "msg/msg_base.h"

namespace base {

class control_base {
 public:
  control_base() = default;
  // remove_services(identity()), then remove_listeners(identity()).
  virtual ~control_base();

  control_base(const control_base&) = delete;
  control_base& operator=(const control_base&) = delete;

  // register_service(name, handler, identity()).
  void add_request_handler(const char* name, comm_center::service_handler handler);
  // register_msg_service(name, handler, identity()).
  void add_msg_handler(const char* name, comm_center::msg_handler handler);
  // post_msg(the record's own name, msg); nothing for an empty pointer.
  void broadcast_msg(const msg_ptr& msg);

  // The owner value of this component's registrations; the same whatever other bases a
  // derived class has before control_base.
  comm_center::owner_id identity() const { return comm_center::owner_of(static_cast<const control_base*>(this)); }

 protected:
  // Removes this component's registrations now. A derived class whose handlers touch its own
  // members should call it first thing in its destructor (or uninit), so that no new call
  // reaches a half-destroyed object; a call that another thread has already started is not
  // waited for.
  void remove_registrations();
};

}  // namespace base
