/*
 * Follows one mutex name through being held, contested, released and taken again, using several
 * objects in a single process. A second object must be refused even though the same process
 * already holds the name.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/state_root_sandbox.h"

namespace platform {
namespace {

using NamedMutexTest = testing_support::SandboxTest;

TEST_F(NamedMutexTest, SecondCreatorLearnsItExistsUntilTheFirstReleases) {
  auto first = std::make_unique<NamedMutex>("zentu.test.mutex");
  EXPECT_TRUE(first->Owned());
  EXPECT_FALSE(first->AlreadyExisted());
  {
    NamedMutex second("zentu.test.mutex");
    EXPECT_TRUE(second.AlreadyExisted());
    EXPECT_FALSE(second.Owned());
  }
  // The refused second object is gone by now, and its destruction must not have released the first
  // one's hold.
  EXPECT_TRUE(NamedMutex::Exists("zentu.test.mutex"));
  EXPECT_FALSE(NamedMutex::Exists("zentu.other"));
  first.reset();
  EXPECT_FALSE(NamedMutex::Exists("zentu.test.mutex"));
  NamedMutex third("zentu.test.mutex");
  EXPECT_TRUE(third.Owned());
}

}  // namespace
}  // namespace platform
