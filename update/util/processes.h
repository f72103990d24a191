// IProcesses: the processes the updater deals with: the running product (whether it
// holds its mutexes, ending it by its program's name) and the updater processes of a
// self-update (starting one with the hand-over handle, waiting for the one that
// started this process). The system's implementation is platform/process.h.
// Any thread; the system's implementation keeps no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class IProcesses {
 public:
  virtual ~IProcesses() = default;
  // Whether a mutex of this name exists (it is made and dropped at once).
  virtual bool MutexExists(const std::string& name) = 0;
  // Every process whose program file has exactly this name.
  virtual std::vector<std::uint32_t> FindByName(const std::string& executableName) = 0;
  virtual bool Terminate(std::uint32_t process, std::uint32_t exitCode) = 0;
  // True once the process has ended, waiting at most the time given.
  virtual bool WaitForExit(std::uint32_t process, std::chrono::milliseconds timeout) = 0;
  // Starts a program that inherits this process's hand-over handle. False when it did not start.
  virtual bool Start(const std::string& program, const std::vector<std::string>& arguments) = 0;
  // This process's handle as a child that it starts may wait on ("tsync=").
  virtual std::optional<std::int64_t> InheritableSelfHandle() = 0;
  // Waits until the process of an inherited handle has ended.
  virtual void WaitForInherited(std::int64_t handle) = 0;
  virtual std::string CurrentProgramPath() = 0;
};

// Process-wide, never destroyed.
IProcesses& SystemProcesses();
