// The system's processes: each operation the platform's call for it.
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "update/util/processes.h"

namespace {

class CSystemProcesses : public IProcesses {
 public:
  bool MutexExists(const std::string& name) override { return platform::NamedMutex(name).AlreadyExisted(); }
  std::vector<std::uint32_t> FindByName(const std::string& executableName) override {
    return platform::FindProcessesByName(executableName, platform::NameMatch::Exact);
  }
  bool Terminate(std::uint32_t process, std::uint32_t exitCode) override {
    return platform::TerminateProcessById(process, exitCode);
  }
  bool WaitForExit(std::uint32_t process, std::chrono::milliseconds timeout) override {
    return platform::WaitForProcessExit(process, timeout);
  }
  bool Start(const std::string& program, const std::vector<std::string>& arguments) override {
    return platform::StartProgram(program, arguments).has_value();
  }
  std::optional<std::int64_t> InheritableSelfHandle() override { return platform::InheritableSelfHandle(); }
  void WaitForInherited(std::int64_t handle) override { platform::WaitForInheritedProcess(handle); }
  std::string CurrentProgramPath() override { return platform::CurrentProgramPath(); }
};

}  // namespace

IProcesses& SystemProcesses() {
  static CSystemProcesses* const processes = new CSystemProcesses;
  return *processes;
}
