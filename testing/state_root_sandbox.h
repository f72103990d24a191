// A fresh, empty machine for one test. On Linux: a new state root in a temporary
// folder, named by ZENTU_STATE_ROOT for this process and every program it starts, so
// that tests run isolated and in parallel. On Windows the registry is the real one: the
// sandbox deletes the keys that the system uses before and after the test, gives a
// temporary folder for files, and points the user's Documents and application data
// folders into it for the test's duration (run the Windows tests on a test machine or prefix: Wine's here).
//
// Test-only; construct it on the test's thread before the code under test runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace testing_support {

class StateRootSandbox {
 public:
  StateRootSandbox();
  ~StateRootSandbox();
  StateRootSandbox(const StateRootSandbox&) = delete;
  StateRootSandbox& operator=(const StateRootSandbox&) = delete;

  // The sandbox's own folder (the state root on Linux), without a trailing separator.
  const std::string& Root() const { return m_root; }
  // A folder below the sandbox, created, without a trailing separator.
  std::string Folder(const std::string& relative) const;
  // Points the user's Documents folder at a folder below the sandbox (created), for
  // the rest of the test; returns it, without a trailing separator.
  std::string UseDocumentsFolder(const std::string& relative) const;

 private:
  std::string m_root;
  std::optional<std::string> m_previousRoot;
  // Windows: the user's own shell folders, given back afterwards.
  struct ShellFolder {
    std::optional<std::vector<std::uint8_t>> value;
    std::uint32_t type = 0;
  };
  std::vector<std::pair<std::string, ShellFolder>> m_previousShellFolders;
};

// Names another state root in this process's environment for the object's lifetime
// (none given: leaves it as it is); what is started meanwhile runs on that machine.
class ScopedStateRoot {
 public:
  explicit ScopedStateRoot(const std::optional<std::string>& root);
  ~ScopedStateRoot();
  ScopedStateRoot(const ScopedStateRoot&) = delete;
  ScopedStateRoot& operator=(const ScopedStateRoot&) = delete;

 private:
  const std::optional<std::string> m_previous;
};

// Base fixture: every test gets its own sandbox.
class SandboxTest : public ::testing::Test {
 protected:
  StateRootSandbox m_sandbox;
};

// Writes a file (creating folders); returns its path.
std::string WriteTestFile(const std::string& path, const std::string& content);
// Reads a file; empty when missing.
std::string ReadTestFile(const std::string& path);

}  // namespace testing_support
