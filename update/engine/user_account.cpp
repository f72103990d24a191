/*
 * Finds the last user's record in the registry, undoes the XOR on a copy of its text and stores
 * the converted result in m_account. A failed registry step returns 0 before m_account is touched.
 */
#include "update/engine/user_account.h"

#include <cstring>

#include "platform/registry.h"
#include "platform/text.h"
#include "update/engine/update_config.h"
#include "update/engine/update_engine.h"

std::string UnscrambleAccount(const std::uint8_t* record, std::size_t size) {
  if (size <= kAccountOffset) return {};
  // The text ends at its null or, in a record filled to the last byte, at the end of
  // the record: never beyond it.
  std::string text(reinterpret_cast<const char*>(record) + kAccountOffset, size - kAccountOffset);
  text.resize(std::strlen(text.c_str()));
  for (std::size_t k = 0; k < text.size(); ++k) {
    // The key wraps after 256 bytes, which matters because a full record holds 336 text bytes.
    text[k] = static_cast<char>(static_cast<unsigned char>(text[k]) ^ static_cast<unsigned char>(k & 0xFF));
    // A stored byte equal to its index becomes 0 here; cutting the text at k also ends the loop.
    if (text[k] == '\0') text.resize(k);
  }
  return text;
}

int CUpdateEngine::LoadUserId() {
  platform::RegKey key;
  if (!key.Create(platform::RegRoot::CurrentUser, kProductUserKey)) return 0;
  const auto user = key.QueryDword("LastUser");
  if (!user) return 0;
  std::uint8_t record[kAccountRecordBytes] = {};
  std::uint32_t size = sizeof record;
  // The number is printed as signed: 0xFFFFFFFF names "KvID-1".
  const std::string name = "KvID" + std::to_string(static_cast<std::int32_t>(*user));
  if (key.QueryValue(name, nullptr, record, sizeof record, &size) != platform::RegRead::Ok) return 0;
  // The whole buffer is passed, not the size read; its zero filling ends the text of a shorter
  // record.
  const std::string ansi = UnscrambleAccount(record, sizeof record);
  std::memset(record, 0, sizeof record);
  // Text that cannot be converted is kept as its raw bytes.
  m_account = platform::text::FromCodePage(platform::text::AnsiCodePage(), ansi, false).value_or(ansi);
  return 1;
}
