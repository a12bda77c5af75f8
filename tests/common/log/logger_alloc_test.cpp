// Allocations of a log call in asynchronous mode, counted by a replaced global
// operator new (its own test program, so the other logger tests keep the
// usual allocator).
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "log/logger.h"
#include "log_test_support.h"
#include "temp_folder.h"
#include "platform/text_encoding.h"

namespace {

// Once both of the writer's batches have had their records, queuing a record
// allocates nothing, not even for a text too long for a string's own buffer,
// and not when the slot last held a shorter one. The writer is held
// throughout, so each FlushSinks swaps the batches and only the logging
// thread is counted.
TEST(LoggerAllocationTest, QueuingAWarmRecordAllocatesNothing) {
  qel_test::TempFolder dir;
  const std::u16string dir16 = plat::Utf8ToUtf16(dir.path().string());
  base::ILogger* lg = base::logger::Instance();
  ASSERT_TRUE(
      lg->Init(true, u"qel_helper", dir16.c_str(), nullptr, /*synchronous=*/false, false, false, 52428800, 336));
  constexpr int kRecords = 200;
  auto log_all = [](const char* source) {
    for (int i = 0; i < kRecords; ++i) {
      BASE_LOG_NOTICE("[warm]a record long enough to need its own buffer, from {}, number {}", source, i);
    }
  };
  base::HoldLogWriterForTesting(true);
  log_all("a");
  lg->FlushSinks();
  log_all("b");
  lg->FlushSinks();
  const uint64_t before = qel_test::AllocationCount();
  log_all("the third round, longer");
  const uint64_t allocations = qel_test::AllocationCount() - before;
  base::HoldLogWriterForTesting(false);
  lg->Shutdown();
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
