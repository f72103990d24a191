// The worker thread's "hidden window": a message queue that the worker thread owns.
// Requests are posted to it from any thread and run on the worker, one at a time, in
// posting order; the worker ends its loop on the quit message.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class CUpdateEngine;

struct WorkerMessage {
  std::uint32_t message = 0;
  std::uintptr_t firstValue = 0;
  std::intptr_t secondValue = 0;
};

class CWorkerWindow {
 public:
  // Any thread. False once the queue has been told to quit.
  bool Post(const WorkerMessage& message);
  // Any thread: the loop ends after the messages posted before it.
  void PostQuit();
  // Worker thread: the next message; false on quit.
  bool GetMessage(WorkerMessage& message);

 private:
  std::mutex m_mutex;  // guards the queue and the quit flag between posters and the worker
  std::condition_variable m_posted;
  std::deque<WorkerMessage> m_queue;
  bool m_quit = false;
};

// The worker thread's body: makes the engine's hidden window, signals the engine's
// start event (also when that failed), and runs the message loop until the quit
// message, handing each message to CUpdateEngine::OnWorkerMessage.
// 0 after a normal end, 1 when no window could be made.
int WorkerWindowThread(CUpdateEngine* engine);
