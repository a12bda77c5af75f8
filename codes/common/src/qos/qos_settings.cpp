#include "qos/qos_settings.h"

#include <cctype>

#include "platform/profile.h"

namespace ulbo_dvq::adapt_for_imports::qos {
namespace {

void ReadHost(std::u16string_view key, std::string& host, std::u16string_view path) {
  std::string value = plat::ReadProfileString(u"qos", key, "", path);
  if (!value.empty()) host = std::move(value);
}

}  // namespace

QosServers ReadQosServers(std::u16string_view path) {
  QosServers servers;
  ReadHost(u"udp_server", servers.udp_server, path);
  ReadHost(u"second_server", servers.second_server, path);
  ReadHost(u"web_server", servers.web_server, path);
  const int32_t port = plat::ReadProfileInt(u"qos", u"http_port", 80, path);
  servers.http_port = (port >= 1 && port <= 65535) ? static_cast<uint16_t>(port) : 80;
  return servers;
}

bool IsReservedHost(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty()) return true;
  constexpr std::string_view kReserved = "invalid";
  if (host.size() < kReserved.size()) return false;
  const std::string_view tail = host.substr(host.size() - kReserved.size());
  for (size_t i = 0; i < kReserved.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(tail[i])) != kReserved[i]) return false;
  }
  return host.size() == kReserved.size() || host[host.size() - kReserved.size() - 1] == '.';
}

}  // namespace ulbo_dvq::adapt_for_imports::qos
