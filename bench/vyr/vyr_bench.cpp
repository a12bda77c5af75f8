// Packing and unpacking of a telemetry report packet (QOSCSPkg, command 5)
// whose report carries ten texts, against a plain memcpy of the packed bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "telemetry_client/qos_cs_meta.h"
#include "telemetry_client/qos_records.h"
#include "vyr/vyr_net.h"

namespace {

std::unique_ptr<QOSCSPkg> report_with_ten_texts() {
  auto pkg = std::make_unique<QOSCSPkg>();
  std::memset(pkg.get(), 0, sizeof *pkg);
  pkg->Head.Magic = QOS_CS_MAGIC;
  pkg->Head.Cmd = QOS_REP;
  pkg->Head.ProtoVer = 11;
  pkg->Head.Seq = 12345;
  QOSRep& rep = pkg->Body.QOSRep;
  rep.BusinessID = 100;
  std::strcpy(rep.CltID, "3c7d90a1b2e4");
  std::strcpy(rep.ServerID, "qel_helper");
  rep.QosNum = 1;
  rep.QosList[0].QosID = 5039;
  rep.QosList[0].QosVal = 1;
  rep.QosList[0].AppendDescFlag = QOS_APPEND_DESC_COMM;
  QOSAppendDescComm& comm = rep.QosList[0].AppendDesc.Comm;
  comm.IntNum = 4;
  for (int i = 0; i < 4; ++i) comm.IntList[i] = i * 1000;
  comm.StrNum = 10;
  for (int i = 0; i < 10; ++i)
    std::snprintf(comm.StrList[i], sizeof comm.StrList[i], "report text number %d of ten", i);
  return pkg;
}

const vyr_meta* pkg_meta() { return vyr_find_meta_by_name(qos_cs_metalib(), "QOSCSPkg"); }

std::vector<char> packed(QOSCSPkg& pkg) {
  std::vector<char> net(sizeof(QOSCSPkg));
  vyr_buffer n{net.data(), static_cast<int32_t>(net.size())};
  vyr_buffer h{reinterpret_cast<char*>(&pkg), static_cast<int32_t>(sizeof pkg)};
  if (vyr_host_to_net(pkg_meta(), &n, &h, 0) != 0) std::abort();
  net.resize(static_cast<size_t>(n.iBuff));
  return net;
}

void BM_Pack(benchmark::State& state) {
  auto pkg = report_with_ten_texts();
  const vyr_meta* meta = pkg_meta();
  std::vector<char> net(sizeof(QOSCSPkg));
  int64_t bytes = 0;
  for (auto _ : state) {
    vyr_buffer n{net.data(), static_cast<int32_t>(net.size())};
    vyr_buffer h{reinterpret_cast<char*>(pkg.get()), static_cast<int32_t>(sizeof(QOSCSPkg))};
    benchmark::DoNotOptimize(vyr_host_to_net(meta, &n, &h, 0));
    benchmark::ClobberMemory();
    bytes += n.iBuff;
  }
  state.SetBytesProcessed(bytes);
}

void BM_Unpack(benchmark::State& state) {
  auto pkg = report_with_ten_texts();
  std::vector<char> image = packed(*pkg);
  auto out = std::make_unique<QOSCSPkg>();
  const vyr_meta* meta = pkg_meta();
  int64_t bytes = 0;
  for (auto _ : state) {
    vyr_buffer n{image.data(), static_cast<int32_t>(image.size())};
    vyr_buffer h{reinterpret_cast<char*>(out.get()), static_cast<int32_t>(sizeof(QOSCSPkg))};
    benchmark::DoNotOptimize(vyr_net_to_host(meta, &h, &n, 11));
    benchmark::ClobberMemory();
    bytes += n.iBuff;
  }
  state.SetBytesProcessed(bytes);
}

void BM_MemcpyPacked(benchmark::State& state) {
  auto pkg = report_with_ten_texts();
  std::vector<char> image = packed(*pkg);
  std::vector<char> copy(image.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(image.size()));
  state.counters["image_bytes"] = static_cast<double>(image.size());
}

BENCHMARK(BM_Pack);
BENCHMARK(BM_Unpack);
BENCHMARK(BM_MemcpyPacked);

}  // namespace

BENCHMARK_MAIN();
