// The account of the last signed-in user, as the product stores it: record "KvID<n>"
// of user n = "LastUser" under the product's key, the account text from byte 16,
// scrambled by XOR with its own index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kAccountRecordBytes = 352;
inline constexpr std::size_t kAccountOffset = 16;

// Unscrambles the account bytes of a record (at most kAccountRecordBytes long) and
// returns them, still in the ANSI code page. For k = 0, 1, ... while k is below the
// text's current length, byte k is XORed with k; a byte that becomes 0 ends the text.
std::string UnscrambleAccount(const std::uint8_t* record, std::size_t size);
