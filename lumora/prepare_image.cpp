/*
 * Brings a picture's file under kSizeLimit: it measures the file and, while that is too large,
 * writes a smaller copy to a temporary path and measures again. The outcome is the returned
 * suffix, empty on failure; some failures also set a result code in the call.
 */
#include "lumora/prepare_image.h"

#include "lumora/image_files.h"
#include "lumora/picture.h"

namespace lumora {

int FirstScaleIndex(std::int64_t size) {
  // Large files skip the gentle factors.
  const std::int64_t q = (size / 1024) / 200;
  // The steps add up: a file of 3072 KB gives q = 15, passes the first two tests and starts at
  // index 4.
  int index = 0;
  if (q > 5) index += 2;
  if (q > 10) index += 2;
  if (q > 20) index += 3;
  if (q > 30) index += 4;
  return index;
}

namespace {

enum class State { Unchanged, Reduced, Failed };

const char* MimeTypeFor(int type) {
  switch (type) {
    case kImageGif: return kMimeGif;
    case kImageJpg:
    case kImageBmp: return kMimeJpeg;
    default: return nullptr;
  }
}

}  // namespace

std::string PrepareImage(const std::string& path, UploadCall& call) {
  call.suffix.clear();
  std::string current = path;  // the file to be measured

  std::unique_ptr<Picture> source = Picture::Decode(path);
  if (!source) {
    call.SetResultCode(kResultNoImageObject);
    return {};
  }
  const int type = ClassifyImageFile(path, call);
  if (!MakeTempSuffix(path, type, call)) {
    call.SetResultCode(kResultNotMeasurable);
    return {};
  }
  const std::string temp = TempFilePath(call, type, call.suffix);
  call.basePath = temp;

  int index = 0;
  State state = State::Unchanged;
  for (;;) {
    const std::int64_t size = GetFileSizeOf(current);
    if (size < 1) {
      call.SetResultCode(kResultNotMeasurable);
      state = State::Failed;
      break;
    }
    if (size <= kSizeLimit) {
      // A BMP within the limit is still converted to JPEG, at full size.
      if (state == State::Unchanged && type == kImageBmp) source->SaveAs(temp, kMimeJpeg);
      break;
    }
    if (state == State::Unchanged) index = FirstScaleIndex(size);
    // Assumed until this pass has saved its copy, so each break below counts as a failure.
    state = State::Failed;
    if (index >= kScaleStepCount) {
      call.SetResultCode(kResultNotMeasurable);
      break;
    }
    const char* mime = MimeTypeFor(type);
    if (!mime) {
      call.SetResultCode(kResultUnsupportedType);
      break;
    }
    // Each pass scales the original again, not the last copy, so losses do not pile up.
    std::unique_ptr<Picture> reduced = source->Scale(kScaleSteps[index]);
    if (!reduced || !reduced->SaveAs(temp, mime)) break;
    current = temp;
    state = State::Reduced;
    index += 3;
  }

  switch (state) {
    case State::Unchanged: call.suffix = type == kImageBmp ? call.suffix : "1"; break;
    case State::Reduced: break;
    case State::Failed:
      // A pass may have written the temporary file; nobody would send or remove it.
      if (current == temp) DeleteIfExists(temp);
      call.suffix.clear();
      break;
  }
  return call.suffix;
}

}  // namespace lumora
