// Test-only: a symbolic link planted as anyone who can write the folder could plant one.
// Linux: symlink(2). Windows: CreateSymbolicLinkW; under Wine, whose CreateSymbolicLinkW
// makes nothing, a link of the host's file system made by the host's own ln, which is
// what a Windows program there meets (Wine shows a link to a folder as a reparse point,
// a link to a file as a plain file).
#pragma once

#include <string>

namespace testing_support {

// True when the link is there afterwards.
bool MakeHostLink(const std::string& target, const std::string& link, bool toFolder);

// Whether links of the host are what a Windows program meets (Wine), rather than its own.
bool LinksAreTheHosts();

}  // namespace testing_support
