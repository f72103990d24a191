#include "update/ui/notice_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

TEST(NoticeQueue, AWorkerWaitsUntilTheMainThreadHandledItsNotice) {
  std::vector<int> handled;  // main thread only
  CNoticeQueue queue([&handled](const UpdateNotice& notice) {
    handled.push_back(notice.code);
    return notice.code * 10;
  });
  EXPECT_EQ(queue.HandOver({kNoticeStarted, 0, 0}), 10);  // on the main thread: at once
  std::atomic<bool> returned{false};
  auto worker = std::async(std::launch::async, [&] {
    const int result = queue.HandOver({kNoticeFileDownloaded, 0, 0});
    returned = true;
    return result;
  });
  while (!queue.HasPending()) std::this_thread::yield();
  EXPECT_FALSE(returned);  // still waiting: nothing was handled yet
  EXPECT_TRUE(queue.HandlePending(std::chrono::milliseconds(0)));
  EXPECT_EQ(worker.get(), 60);
  EXPECT_EQ(handled, (std::vector<int>{kNoticeStarted, kNoticeFileDownloaded}));
}

TEST(NoticeQueue, ClosingReleasesAWaitingWorkerAndRefusesTheNextNotices) {
  int handled = 0;
  CNoticeQueue queue([&handled](const UpdateNotice&) { return ++handled; });
  auto worker = std::async(std::launch::async, [&] { return queue.HandOver({kNoticeReadyToInstall, 0, 0}); });
  while (!queue.HasPending()) std::this_thread::yield();
  queue.Close();
  EXPECT_EQ(worker.get(), 0);
  EXPECT_EQ(std::async(std::launch::async, [&] { return queue.HandOver({kNoticeInstalling, 0, 0}); }).get(), 0);
  EXPECT_EQ(queue.HandOver({kNoticeInstalling, 0, 0}), 0);
  EXPECT_FALSE(queue.HandlePending(std::chrono::milliseconds(0)));
  EXPECT_EQ(handled, 0);
}

TEST(NoticeQueue, AHandlerThatClosesTheQueueStillAnswersItsOwnNotice) {
  CNoticeQueue* self = nullptr;
  CNoticeQueue queue([&self](const UpdateNotice&) {
    self->Close();  // the dialog destroyed while it handles a notice
    return 5;
  });
  self = &queue;
  auto worker = std::async(std::launch::async, [&] { return queue.HandOver({kNoticeFailed, 0, 0}); });
  while (!queue.HasPending()) std::this_thread::yield();
  EXPECT_TRUE(queue.HandlePending(std::chrono::milliseconds(0)));
  EXPECT_EQ(worker.get(), 5);
}

}  // namespace
