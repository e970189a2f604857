#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "platform/SyncObjs.h"

namespace {

// What IsMultiThread answers alone, beside a second thread, and after it has
// ended, asked before any test runs: on Windows the test framework watches
// every thread that used its per-thread state (SCOPED_TRACE, a failure) with
// a thread of its own, for the rest of the run.
struct TThreadAnswers {
  bool Alone = true;
  bool Beside = false;
  bool AfterSecondEnded = true;
};

TThreadAnswers& Answers() {
  static TThreadAnswers answers;
  return answers;
}

class TAskBeforeTheTests : public ::testing::Environment {
 public:
  void SetUp() override {
    TThreadAnswers& answers = Answers();
    answers.Alone = IsMultiThread();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread second([released] { released.wait(); });
    answers.Beside = IsMultiThread();
    release.set_value();
    second.join();
    answers.AfterSecondEnded = IsMultiThread();
  }
};

// The framework owns (and deletes) the environments it is given.
::testing::Environment* const kAskBeforeTheTests =
    ::testing::AddGlobalTestEnvironment(new TAskBeforeTheTests);

}  // namespace

TEST(SyncObjs, MultiThreadedOnlyWhileASecondThreadRuns) {
  EXPECT_FALSE(Answers().Alone);
  EXPECT_TRUE(Answers().Beside);
  EXPECT_FALSE(Answers().AfterSecondEnded);
}

TEST(SyncObjs, CriticalSectionIsReentrant) {
  TCriticalSection lock;
  lock.Enter();
  lock.Enter();  // the same thread again: no deadlock
  lock.Leave();
  lock.Leave();
  int counter = 0;
  std::thread other([&] {
    lock.Enter();
    ++counter;
    lock.Leave();
  });
  other.join();
  EXPECT_EQ(counter, 1);
}
