// A DLL built like the product's: one exported entry point, the libraries and the C++ runtime
// linked in statically, so that it imports system DLLs only.
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>
#include <json/json.h>
#include <yaml-cpp/yaml.h>
#include <zlib.h>

// Writes a short description of the linked libraries into out (NUL-terminated, cut to size);
// returns the full length of the text.
extern "C" __declspec(dllexport) int qel_smoke_describe(char* out, int size) {
  std::mutex m;
  std::string curl_text;
  std::thread t([&] {
    std::lock_guard<std::mutex> lock(m);
    curl_text = curl_version_info(CURLVERSION_NOW)->ssl_version;
  });
  t.join();
  Json::Value v;
  v["zlib"] = zlibVersion();
  v["yaml"] = YAML::Load("[1, 2, 3]").size() == 3;
  Json::StreamWriterBuilder wb;
  wb["indentation"] = "";
  std::string text = fmt::format("{} {}", curl_text, Json::writeString(wb, v));
  if (size > 0) {
    size_t n = text.size() < static_cast<size_t>(size) ? text.size() : static_cast<size_t>(size) - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return static_cast<int>(text.size());
}
