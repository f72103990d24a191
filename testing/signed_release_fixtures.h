// Test-only: what the signed-release tests run against. The releases that
// testing/make_signed_releases.sh makes (the publisher's PKI, the installed and new
// products, the signed and unsigned releases, and the attacks), and a proxy on the
// path that answers with the files below its rewrite folder instead of the server
// (tools/update_server/forwarding_proxy.h). Linux: the releases are made at build time
// beside the tests and the proxy runs in-process; Windows (under Wine): both come from
// scripts/with-test-servers.sh (ZENTU_TEST_SIGNED_RELEASES, ZENTU_TEST_REWRITE_PROXY,
// ZENTU_TEST_REWRITE_FOLDER), so the proxy is a native process on loopback.
//
// Test thread only.
#pragma once

#include <memory>
#include <string>

namespace testing_support {

// The releases' folder, without a trailing separator; empty (with a test failure) when
// there is none.
std::string SignedReleaseFixtures();

class RewritingProxy {
 public:
  // A proxy with an empty rewrite folder; scratch is a folder of the test's own.
  static std::unique_ptr<RewritingProxy> Create(const std::string& scratch);
  virtual ~RewritingProxy() = default;
  virtual int Port() const = 0;
  // The folder whose files replace the server's answers, by request path
  // ("<folder>/im/update/bin/core.dll.dat" for "/im/update/bin\core.dll.dat").
  virtual std::string RewriteFolder() const = 0;
};

}  // namespace testing_support
