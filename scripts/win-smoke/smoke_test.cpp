// Links every library the Windows build uses and calls each once, so that a missing symbol, a
// wrong static/import setting or a broken runtime shows here rather than in the product.
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <yaml-cpp/yaml.h>
#include <zlib.h>

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX  // mingw's libstdc++ defines it as 1 already
#define NOMINMAX 1
#endif
#include <windows.h>

namespace {

TEST(WinTarget, Is32BitWindowsWithSseFloats) {
#if !defined(_WIN32) || defined(_WIN64)
  FAIL() << "not a 32-bit Windows build";
#endif
  EXPECT_EQ(sizeof(void*), 4u);
  // 0: float arithmetic in float precision (SSE), as on x86-64; x87 would give 2.
  EXPECT_EQ(FLT_EVAL_METHOD, 0);
}

TEST(WinLibs, FmtFormats) { EXPECT_EQ(fmt::format("{:08.3f}|{:>4}|{:#x}", 3.14159, "ab", 255), "0003.142|  ab|0xff"); }

TEST(WinLibs, JsonCppRoundTrips) {
  Json::CharReaderBuilder rb;
  std::istringstream in(R"({"name":"\u5f20\u4e09","n":[1,2,3]})");
  Json::Value v;
  std::string errs;
  ASSERT_TRUE(Json::parseFromStream(rb, in, &v, &errs)) << errs;
  EXPECT_EQ(v["n"].size(), 3u);
  EXPECT_EQ(v["name"].asString(), "\xe5\xbc\xa0\xe4\xb8\x89");
  Json::StreamWriterBuilder wb;
  wb["indentation"] = "";
  EXPECT_EQ(Json::writeString(wb, v["n"]), "[1,2,3]");
}

TEST(WinLibs, YamlCppParsesAndEmits) {
  YAML::Node n = YAML::Load("a: [1, 2]\nb: {c: text}\n");
  EXPECT_EQ(n["a"][1].as<int>(), 2);
  EXPECT_EQ(n["b"]["c"].as<std::string>(), "text");
  YAML::Emitter out;
  out << YAML::Flow << n["a"];
  EXPECT_STREQ(out.c_str(), "[1, 2]");
}

TEST(WinLibs, ZlibRoundTrips) {
  std::string text(4096, 'q');
  uLongf packed_len = compressBound(static_cast<uLong>(text.size()));
  std::string packed(packed_len, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &packed_len, reinterpret_cast<const Bytef*>(text.data()),
                     static_cast<uLong>(text.size())),
            Z_OK);
  std::string back(text.size(), '\0');
  uLongf back_len = static_cast<uLongf>(back.size());
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &back_len, reinterpret_cast<const Bytef*>(packed.data()),
                       packed_len),
            Z_OK);
  EXPECT_EQ(back, text);
}

size_t append_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

TEST(WinLibs, CurlUsesSchannelAndTransfers) {
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_THAT(info->ssl_version, testing::HasSubstr("Schannel"));
  EXPECT_NE(info->features & CURL_VERSION_LIBZ, 0);

  // A file:// transfer exercises the whole easy interface without a network.
  std::filesystem::path file = std::filesystem::temp_directory_path() / "qel_win_smoke.txt";
  { std::ofstream(file) << "hello from curl"; }
  std::string url = "file:///" + file.generic_string();
  std::string body;
  CURL* h = curl_easy_init();
  ASSERT_NE(h, nullptr);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  EXPECT_EQ(curl_easy_perform(h), CURLE_OK) << url;
  curl_easy_cleanup(h);
  curl_global_cleanup();
  std::filesystem::remove(file);
  EXPECT_EQ(body, "hello from curl");
}

class Clock {
 public:
  virtual ~Clock() = default;
  virtual long now() = 0;
};
class MockClock : public Clock {
 public:
  MOCK_METHOD(long, now, (), (override));
};

TEST(WinLibs, GMockAndThreadsWork) {
  MockClock clock;
  EXPECT_CALL(clock, now()).WillOnce(testing::Return(42));
  long seen = 0;
  std::thread t([&] { seen = clock.now(); });
  t.join();
  EXPECT_EQ(seen, 42);
}

TEST(WinLibs, DllLoadsAndRuns) {
  HMODULE dll = LoadLibraryW(L"win_smoke_dll.dll");
  ASSERT_NE(dll, nullptr) << "LoadLibraryW: error " << GetLastError();
  using Describe = int (*)(char*, int);
  auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(GetProcAddress(dll, "qel_smoke_describe")));
  ASSERT_NE(describe, nullptr);
  char text[256];
  int n = describe(text, sizeof text);
  EXPECT_GT(n, 0);
  EXPECT_THAT(text, testing::StartsWith("Schannel"));
  EXPECT_THAT(text, testing::HasSubstr(R"("yaml":true)"));
  EXPECT_TRUE(FreeLibrary(dll));
}

}  // namespace
