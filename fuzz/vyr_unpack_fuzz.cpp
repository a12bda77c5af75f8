// libFuzzer target: unpacks the top record of each telemetry metalib from
// arbitrary bytes, the way the UDP client reads a reply (head first, then the
// whole packet with the head's protocol version), and packs what it read
// back. Any crash, sanitizer report or out-of-bounds access is a failure.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "telemetry_client/qos_cs_meta.h"
#include "telemetry_client/qos_records.h"
#include "telemetry_client/qos_ss_meta.h"
#include "vyr/vyr_net.h"

namespace {

struct Metas {
  const vyr_meta* cs_head = vyr_find_meta_by_name(qos_cs_metalib(), "QOSCSPkgHead");
  const vyr_meta* cs_pkg = vyr_find_meta_by_name(qos_cs_metalib(), "QOSCSPkg");
  const vyr_meta* ss_pkg = vyr_find_meta_by_name(qos_ss_metalib(), "QOSSSPkg");
};

template <typename T>
void unpack_and_repack(const vyr_meta* meta, const std::vector<char>& image, int32_t version) {
  // Exactly sized heap copies, so that the sanitizer sees any stray access.
  auto host = std::make_unique<T>();
  std::memset(host.get(), 0xA5, sizeof(T));
  std::vector<char> net(image);
  vyr_buffer n{net.data(), static_cast<int32_t>(net.size())};
  vyr_buffer h{reinterpret_cast<char*>(host.get()), static_cast<int32_t>(sizeof(T))};
  if (vyr_net_to_host(meta, &h, &n, version) != 0) return;
  std::vector<char> out(sizeof(T) + 64);
  vyr_buffer o{out.data(), static_cast<int32_t>(out.size())};
  vyr_buffer back{reinterpret_cast<char*>(host.get()), static_cast<int32_t>(sizeof(T))};
  vyr_host_to_net(meta, &o, &back, version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Metas metas;
  if (size == 0 || size > 65536) return 0;
  std::vector<char> image(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);

  QOSCSPkgHead head{};
  std::vector<char> net(image);
  vyr_buffer n{net.data(), static_cast<int32_t>(net.size())};
  vyr_buffer h{reinterpret_cast<char*>(&head), static_cast<int32_t>(sizeof head)};
  int32_t version = vyr_net_to_host(metas.cs_head, &h, &n, 0) == 0 ? head.ProtoVer : 0;
  unpack_and_repack<QOSCSPkg>(metas.cs_pkg, image, version);
  unpack_and_repack<QOSCSPkg>(metas.cs_pkg, image, 10);
  unpack_and_repack<QOSSSPkg>(metas.ss_pkg, image, 0);
  unpack_and_repack<QOSSSPkg>(metas.ss_pkg, image, 10);
  return 0;
}
