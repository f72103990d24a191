// The file side of picture preparation: the image type of a path, the size of a file,
// the name of a free temporary file beside the picture, and removing a file.
//
// Paths are UTF-8. Functions that fill texts write into the caller's UploadCall; safe
// from any thread for distinct calls.
#pragma once

#include <cstdint>
#include <string>

#include "lumora/upload_call.h"

namespace lumora {

enum ImageType { kImageGif = 0, kImageJpg = 1, kImageBmp = 2, kImageOther = -1 };

// The type by the extension after the path's last dot (gif, jpg, bmp, any case; "jpeg"
// is not one). Fills call.basePath (the path before that dot) and call.extension (the
// dot and the rest); both stay empty when there is no dot or the only dot is the
// path's first character.
int ClassifyImageFile(const std::string& path, UploadCall& call);

// The size in bytes, or -1 when the file cannot be opened for reading.
std::int64_t GetFileSizeOf(const std::string& path);

// The temporary file's path for a suffix: basePath + suffix + ".jpg" for a bmp, else
// basePath + suffix + extension.
std::string TempFilePath(const UploadCall& call, int type, const std::string& suffix);

// Chooses "_NNNN" (from the picture's size n: n mod 9000 + 1000) for a temporary name
// that no file has yet, stepping n to n + 3n/4 while the name is taken (or to n + 1
// where that step would not move it). Fills call.suffix; false when no free name was
// found in 9000 tries.
bool MakeTempSuffix(const std::string& path, int type, UploadCall& call);

// Removes the file if it can be opened for reading.
void DeleteIfExists(const std::string& path);

}  // namespace lumora
