// The protection report: which of the configured security products are installed,
// compared with the states last reported, which live in the same settings section.
#pragma once

#include <optional>
#include <string>

#include "common/profile.h"

// True when the product's registry key text names a key that exists: a
// single path, or "alternative,primary" (split at the first comma). The primary path
// is tried under HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER, then the alternative
// likewise. An empty path names no key.
bool ProtectionProductInstalled(const std::string& keyText);

struct ProtectionReport {
  // The action to queue (one "1" or "0" per product, in list order) when it differs
  // from the states last stored.
  std::optional<std::string> changedStates;
  int configured = 0;  // "ProtectionSoftwareNum"
  int tested = 0;      // at most kQobProductLimit of them, the first ones
};

// Runs the report over the products of section "USE_UCD" and stores each product's new
// state under its name. Not safe against itself: callers compare and store under one
// lock.
ProtectionReport RunProtectionReport(const CProfile& settings);
