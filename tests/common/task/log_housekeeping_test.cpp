// The task manager hands the logger's housekeeping to its general pool.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "log/logger.h"
#include "task/task_manager.h"

namespace {

TEST(LogHousekeepingTest, TaskManagerInstallsItsPoolAsTheLoggersRunner) {
  (void)Async_task_mgr::Instance();
  const base::HousekeepingRunner installed = base::SetHousekeepingRunner(nullptr);
  ASSERT_NE(installed, nullptr);
  base::SetHousekeepingRunner(installed);

  // The work runs on a pool worker, not on the thread that handed it over.
  std::promise<std::thread::id> ran_on;
  auto done = ran_on.get_future();
  installed([&ran_on] { ran_on.set_value(std::this_thread::get_id()); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(done.get(), std::this_thread::get_id());
}

}  // namespace
