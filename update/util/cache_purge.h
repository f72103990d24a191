// The cache purge after a migrating update: every ".dat" file in a folder and below is
// deleted (the letter case of the suffix does not matter, as on Windows). Links are
// removed as links, never followed, so nothing outside the folder is touched.
#pragma once

#include <string>
#include <thread>

// Deletes the files; the number deleted. A file that cannot be deleted is left.
int DeleteDatFiles(const std::string& root);

// Runs DeleteDatFiles on a thread of its own, so that the caller does not wait for it.
// Join waits for the end; the destructor joins too. Start and Join on one thread.
class CCachePurge {
 public:
  CCachePurge() = default;
  ~CCachePurge() { Join(); }
  CCachePurge(const CCachePurge&) = delete;
  CCachePurge& operator=(const CCachePurge&) = delete;

  // A purge still running is waited for first.
  void Start(const std::string& root);
  void Join();

 private:
  // The purge's own thread: it only deletes files below its root (a copy of the path),
  // shares nothing with the caller, and ends by itself.
  std::thread m_thread;
};
