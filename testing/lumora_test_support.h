// Test-only helpers of the lumora tests: the upload test server's address (in-process
// on Linux; on Windows the native server that the test script starts, named by
// ZENTU_TEST_UPLOAD_SERVER), picture fixtures, and ImageUp through the interface.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "lumora/ilu.h"
#include "platform/com_util.h"

namespace lumora_testing {

// "host:port" of a running upload test server; empty when there is none.
std::string UploadServerAddress();
std::string UploadServerHost();
std::string UploadServerPort();

// A 24-bit bitmap of noise (hard to compress, so sizes are predictable in kind).
// Bytes after the pixels pad the file to padTo bytes when that is larger.
void WriteNoiseBmp(const std::string& path, int width, int height, std::uint32_t seed = 1, std::size_t padTo = 0);
// A GIF of width × height whose LZW data breaks at its first code, padded with zeros
// after its end to padTo bytes when that is larger.
std::string DamagedGif(int width, int height, std::size_t padTo);
// A 24-bit PNG of noise, stored without compression (about 3 bytes per pixel).
void WriteNoisePng(const std::string& path, int width, int height, std::uint32_t seed = 1);
// A 24-bit TIFF of noise, uncompressed in one strip.
void WriteNoiseTiff(const std::string& path, int width, int height, std::uint32_t seed = 1);
// A file's bytes (empty when it cannot be read), and the FNV-1a digest of bytes as the
// upload test server writes it (16 hexadecimal digits).
std::string ReadFile(const std::string& path);
std::string Fnv1aText(const std::string& bytes);
// A file of the given size, filled with the byte.
void WriteFilled(const std::string& path, std::uint64_t size, char byte = 'x');

// ImageUp with nullopt for a null BSTR; the result text.
std::string CallImageUp(ILU* object, const std::optional<std::string>& server, const std::optional<std::string>& port,
                        const std::optional<std::string>& path, const std::optional<std::string>& picture,
                        const std::optional<std::string>& partName);
void CallSetValue(ILU* object, const std::optional<std::string>& key, const std::optional<std::string>& value);

}  // namespace lumora_testing
