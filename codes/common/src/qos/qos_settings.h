// Where telemetry goes: the [qos] section of kemb.cfg.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ulbo_dvq::adapt_for_imports::qos {

// The telemetry servers. Unset servers are names under the reserved ".invalid" domain, so an
// unconfigured build sends nothing anywhere.
struct QosServers {
  std::string udp_server = "qos-udp.invalid";        // [qos] udp_server: UDP handle 1
  std::string second_server = "qos-second.invalid";  // [qos] second_server: UDP handle 2 and HTTP
  std::string web_server = "qos-web.invalid";        // [qos] web_server: the older HTTP road
  uint16_t http_port = 80;                           // [qos] http_port: port of the second server
};

// The process's settings file, ".\kemb.cfg" in the current folder.
inline constexpr std::u16string_view kQosSettingsFile = u".\\kemb.cfg";

// Reads the [qos] section of the profile file at `path`; a key that is missing or empty keeps
// its default, and an http_port outside 1..65535 gives 80.
QosServers ReadQosServers(std::u16string_view path);

// True for a host that must never be resolved or contacted: an empty name, or a name in the
// reserved ".invalid" domain (case-insensitive, a trailing dot allowed).
bool IsReservedHost(std::string_view host);

}  // namespace ulbo_dvq::adapt_for_imports::qos
