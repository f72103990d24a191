// Picture preparation before an upload: a bmp is always re-encoded as JPEG; a gif or
// jpg of at most 204,800 bytes goes unchanged; a larger one is re-encoded in its own
// format at falling scale factors, each pass from the decoded source, until the result
// is no larger than 204,800 bytes or the factors run out.
//
// Runs on the upload worker; the texts go into the call's UploadCall.
#pragma once

#include <string>

#include "lumora/upload_call.h"

namespace lumora {

inline constexpr std::int64_t kSizeLimit = 204800;
inline constexpr int kScaleStepCount = 20;
inline constexpr double kScaleSteps[kScaleStepCount] = {1.0,  0.9,  0.8,  0.7,  0.6,  0.5,  0.4,
                                                        0.3,  0.2,  0.1,  0.09, 0.08, 0.07, 0.06,
                                                        0.05, 0.04, 0.03, 0.02, 0.01, 0.005};

// The index of the first factor for a file of size bytes (0, 2, 4, 7 or 11).
int FirstScaleIndex(std::int64_t size);

// The preparation's result, also left in call.suffix: "1" = send the file unchanged;
// "_NNNN" = send the temporary file whose path is in call.basePath; "" = it failed (a
// code was recorded) and the file goes unchanged. A failed preparation leaves no
// temporary file behind.
std::string PrepareImage(const std::string& path, UploadCall& call);

}  // namespace lumora
