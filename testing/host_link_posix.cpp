// Linux: the link itself, with symlink(2).
#include <unistd.h>

#include "testing/host_link.h"

namespace testing_support {

bool MakeHostLink(const std::string& target, const std::string& link, bool) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool LinksAreTheHosts() { return true; }

}  // namespace testing_support
