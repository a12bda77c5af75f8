#include "msg/control_base.h"

namespace base {

control_base::~control_base() { remove_registrations(); }

void control_base::remove_registrations() {
  comm_center::remove_services(identity());
  comm_center::remove_listeners(identity());
}

void control_base::add_request_handler(const char* name, comm_center::service_handler handler) {
  comm_center::register_service(name, std::move(handler), identity());
}

void control_base::add_msg_handler(const char* name, comm_center::msg_handler handler) {
  comm_center::register_msg_service(name, std::move(handler), identity());
}

void control_base::broadcast_msg(const msg_ptr& msg) {
  if (!msg) return;
  comm_center::post_msg(msg->name_.c_str(), msg);
}

}  // namespace base
