// The row decoders of each picture format, behind OpenRowDecoder (row_decoder.h).
// Each reads its header from the start of the source; null when the header is not
// one it can read.
#pragma once

#include <memory>

#include "lumora/row_decoder.h"

namespace lumora {

std::unique_ptr<RowDecoder> OpenBmpRows(ByteSource& source);
std::unique_ptr<RowDecoder> OpenGifRows(ByteSource& source);
std::unique_ptr<RowDecoder> OpenJpegRows(ByteSource& source, int targetWidth, int targetHeight);
std::unique_ptr<RowDecoder> OpenPngRows(ByteSource& source);
std::unique_ptr<RowDecoder> OpenTiffRows(ByteSource& source);

}  // namespace lumora
