#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "vyr/vyr_error.h"

namespace {

std::string captured(void (*write)(FILE*)) {
#ifdef _WIN32
  // No open_memstream in the Windows C runtime: a temporary file, read back.
  FILE* stream = std::tmpfile();
  write(stream);
  std::fflush(stream);
  std::string out(static_cast<size_t>(std::ftell(stream)), '\0');
  std::rewind(stream);
  out.resize(std::fread(out.data(), 1, out.size(), stream));
  std::fclose(stream);
  return out;
#else
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  write(stream);
  std::fclose(stream);
  std::string out(text, size);
  std::free(text);
  return out;
#endif
}

}  // namespace

TEST(VyrError, CodesHaveTheFixedValues) {
  EXPECT_EQ(static_cast<uint32_t>(VYR_ERR_VERSION), 0x82010401u);
  EXPECT_EQ(static_cast<uint32_t>(VYR_ERR_NET_NO_SPACE), 0x82010402u);
  EXPECT_EQ(static_cast<uint32_t>(VYR_ERR_BAD_METALIB), 0x82010459u);
  EXPECT_EQ(static_cast<uint32_t>(VYR_ERR_ARGUMENT), 0x82010468u);
  EXPECT_EQ(static_cast<uint32_t>(VYR_ERR_PATH_THROUGH_ARRAY), 0x82010480u);
  EXPECT_LT(VYR_ERR_VERSION, 0);
}

TEST(VyrError, DetailTextIsEmptyUntilWrittenAndPerThread) {
  std::thread([] {
    EXPECT_STREQ(vyr_error_text(), "no detail error");
    vyr_append_error_text("; first<%d>", 1);
    EXPECT_STREQ(vyr_error_text(), "; first<1>");
    // Another thread, never initialised, has its own empty text.
    std::thread([] {
      EXPECT_STREQ(vyr_error_text(), "no detail error");
      vyr_append_error_text("; other");
    }).join();
    EXPECT_STREQ(vyr_error_text(), "; first<1>");
    vyr_clear_error_text();
    EXPECT_STREQ(vyr_error_text(), "no detail error");
  }).join();
  EXPECT_EQ(vyr_thread_error_init(), 0);
}

TEST(VyrError, DetailTextIsBoundedAndAlwaysTerminated) {
  vyr_clear_error_text();
  std::string long_text(3000, 'x');
  vyr_append_error_text("%s", long_text.c_str());
  vyr_append_error_text("; more");
  EXPECT_EQ(std::strlen(vyr_error_buffer()), static_cast<size_t>(VYR_ERROR_TEXT_SIZE - 1));
  vyr_clear_error_text();
}

TEST(VyrError, LastErrorIsStoredUntilChanged) {
  vyr_set_last_error(VYR_ERR_BAD_METALIB);
  EXPECT_EQ(vyr_get_last_error(), VYR_ERR_BAD_METALIB);
  EXPECT_EQ(vyr_last_error(), VYR_ERR_BAD_METALIB);
  vyr_set_last_error(0);
}

TEST(VyrTypeTable, RowsNamesAndIndexes) {
  EXPECT_EQ(vyr_type_count(), 39);
  EXPECT_STREQ(vyr_type_name(0, stderr), "union");
  EXPECT_EQ(vyr_type_name(0, nullptr), nullptr);
  EXPECT_EQ(captured([](FILE* s) { EXPECT_EQ(vyr_type_name(39, s), nullptr); }),
            "error: a_iIndex<39> is out of range[0 - 38]\n");
  EXPECT_EQ(vyr_type_index("STRING"), 24);
  EXPECT_EQ(vyr_type_row(24)->type_code, 21);
  EXPECT_EQ(vyr_type_index("nosuch"), -1);
  EXPECT_EQ(vyr_type_row(34)->type_code, 9);  // long is 32-bit
  EXPECT_EQ(vyr_type_row(34)->unit_size, 4);
  EXPECT_EQ(vyr_type_row(27)->unit_size, 2);  // wchar is 16-bit
  EXPECT_EQ(vyr_max_name_length(), 31);
  EXPECT_EQ(vyr_max_text_length(), 2048);
}

TEST(VyrTypeTable, PrefixSetters) {
  std::string ok31(31, 'p');
  EXPECT_EQ(vyr_set_type_prefix("money", ok31.c_str(), stderr), 0);
  EXPECT_EQ(std::string(vyr_type_prefix(38, stderr)), ok31);
  std::string message =
      captured([](FILE* s) { EXPECT_EQ(vyr_set_type_prefix("money", std::string(32, 'q').c_str(), s), -1); });
  // GBK text with the length and the limit.
  EXPECT_NE(message.find("<32>"), std::string::npos);
  EXPECT_EQ(message.rfind("error: \xd6\xb8\xb6\xa8", 0), 0u);
  std::string unknown = captured([](FILE* s) { EXPECT_EQ(vyr_set_type_prefix("nosuch", "x", s), -1); });
  EXPECT_EQ(unknown, "error: \xc0\xe0\xd0\xcd<nosuch>\xb2\xbb\xb4\xe6\xd4\xda\n");
  EXPECT_EQ(vyr_set_type_prefix(39, "x", stderr), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_set_type_array_prefix(-1, "x", stderr), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_set_type_prefix(38, nullptr, stderr), VYR_ERR_ARGUMENT);
  EXPECT_EQ(vyr_set_type_prefix(38, "m", stderr), 0);
  EXPECT_STREQ(vyr_type_prefix(38, stderr), "m");
}
