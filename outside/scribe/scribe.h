// Stand-in of the product's logging library, scribe: a process-wide manager that hands
// out named frontends; a frontend's first virtual member takes one printf-style line
// with its source name, source line and level.
//
// Where lines go: nowhere by default; the environment variable ZENTU_SCRIBE_LOG sends
// them to "stderr" or to a file of that path; tests install a sink of their own.
// Thread-safe: any thread may log and install sinks.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

#if defined(_WIN32)
#if defined(SCRIBE_BUILDING)
#define SCRIBE_API __declspec(dllexport)
#else
#define SCRIBE_API __declspec(dllimport)
#endif
#else
#define SCRIBE_API __attribute__((visibility("default")))
#endif

class SCRIBE_API IScribeFrontend {
 public:
  // One log line: printf-style format and arguments.
  virtual void Log(const char* source, int line, int level, const char* format, ...) = 0;
  virtual ~IScribeFrontend() = default;
};

// A finished line, as a sink receives it.
struct ScribeLine {
  std::string frontend;
  std::string source;
  int line = 0;
  int level = 0;
  std::string text;
};

class SCRIBE_API ScribeManager {
 public:
  static ScribeManager* instance();
  // The frontend of that name, created on first request; never null here, and valid
  // for the life of the process.
  IScribeFrontend* getFrontend(const char* name);

  // Replaces where lines go (tests); an empty function restores the default. While no
  // sink is installed and the environment names no target, lines are not even formatted.
  void setSink(std::function<void(const ScribeLine&)> sink);

  // For the frontends.
  bool Wanted() const;
  void Emit(const ScribeLine& line);

 private:
  ScribeManager();
  struct State;
  State* m_state;
};
