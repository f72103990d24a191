// The state of one ImageUp call: its result code and the path texts of the picture
// preparation. Each call has its own, so that calls of two objects on two threads
// never mix their results; within one call the codes follow the fixed rules below.
//
// Belongs to the calling thread, then to the call's worker while the caller waits.
#pragma once

#include <string>

namespace lumora {

// Result codes reported to the caller when the server sent no reply body.
inline constexpr int kResultNoReply = 50;           // set at the start of every call
inline constexpr int kResultMissingArgument = 51;   // server, port or path was null
inline constexpr int kResultUnsupportedType = 52;   // not a gif, jpg or bmp file
inline constexpr int kResultNoWidePath = 53;        // a path could not be converted
inline constexpr int kResultNoImageObject = 54;     // the image object could not be allocated
inline constexpr int kResultNotMeasurable = 55;     // file missing or empty, or the scale steps ran out
inline constexpr int kResultUnusablePicturePath = 56;  // picture path null or longer than the limits below

// Paths of at most 1023 bytes and extensions of at most 255 bytes (with the dot), in
// the ANSI code page: longer ones are refused with kResultUnusablePicturePath.
inline constexpr std::size_t kMaxPathBytes = 1023;
inline constexpr std::size_t kMaxExtensionBytes = 255;

struct UploadCall {
  int resultCode = kResultNoReply;
  // Only codes above 0 are stored; a later code replaces an earlier one.
  void SetResultCode(int code) {
    if (code > 0) resultCode = code;
  }

  // Texts of the preparation (UTF-8, like every path inside): the path without its
  // extension (then the temporary file's full path), the extension with its dot, and
  // the suffix of the temporary file or the preparation's result.
  std::string basePath;
  std::string extension;
  std::string suffix;
};

}  // namespace lumora
