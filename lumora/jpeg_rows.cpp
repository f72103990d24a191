// JPEG files through libjpeg(-turbo), read from the source as decoding goes: decoded
// at the smallest DCT scale (n/8) that still covers the size wanted, so that a large
// photo is never decoded whole for a small result, a scanline at a time. A progressive
// file needs its coefficients whole; libjpeg allocates them within the budget given
// (max_memory_to_use) or fails, and one of more than kMaxScans scans is refused (each
// scan is a pass over them all). Data that ends early decodes as libjpeg fills it (the
// decoder's own rows, as the system's decoder shows such a file); errors end decoding.
//
// libjpeg reports errors by a long jump: the functions that call it hold no objects
// with destructors between setjmp and the calls.
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "lumora/format_decoders.h"

namespace lumora {
namespace {

constexpr std::size_t kInputBuffer = 64 * 1024;
constexpr int kMaxScans = 500;  // far above what encoders write (about ten), as libjpeg-turbo's tools suggest

struct ErrorManager {
  jpeg_error_mgr manager;  // first: libjpeg hands its address back
  std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1); }
void OnMessage(j_common_ptr, int) {}  // warnings of damaged data are not worth a line on stderr

void OnProgress(j_common_ptr info) {
  if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) OnError(info);
}

struct SourceManager {
  jpeg_source_mgr manager;  // first: libjpeg hands its address back
  ByteSource* source;
  JOCTET buffer[kInputBuffer];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
  auto* self = reinterpret_cast<SourceManager*>(info->src);
  std::size_t n = self->source->Read(self->buffer, sizeof self->buffer);
  if (n == 0) {  // the end of the data: an end-of-image marker, as libjpeg's own sources do
    WARNMS(info, JWRN_JPEG_EOF);
    self->buffer[0] = 0xFF;
    self->buffer[1] = JPEG_EOI;
    n = 2;
  }
  self->manager.next_input_byte = self->buffer;
  self->manager.bytes_in_buffer = n;
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto* self = reinterpret_cast<SourceManager*>(info->src);
  const auto skip = static_cast<std::size_t>(count);
  if (skip <= self->manager.bytes_in_buffer) {
    self->manager.next_input_byte += skip;
    self->manager.bytes_in_buffer -= skip;
    return;
  }
  // Past the buffer: a move in the source (beyond its end, the next fill ends the data).
  const std::uint64_t target = self->source->Position() + (skip - self->manager.bytes_in_buffer);
  if (!self->source->Seek(target)) self->source->Seek(self->source->Size());
  self->manager.bytes_in_buffer = 0;
}

class JpegRows final : public RowDecoder {
 public:
  explicit JpegRows(ByteSource& source) {
    m_info.err = jpeg_std_error(&m_errors.manager);
    m_errors.manager.error_exit = &OnError;
    m_errors.manager.emit_message = &OnMessage;
    m_progress.progress_monitor = &OnProgress;
    m_input.source = &source;
    m_input.manager.init_source = &InitSource;
    m_input.manager.fill_input_buffer = &FillInput;
    m_input.manager.skip_input_data = &SkipInput;
    m_input.manager.resync_to_restart = &jpeg_resync_to_restart;
    m_input.manager.term_source = &TermSource;
  }
  ~JpegRows() override {
    if (m_created) jpeg_destroy_decompress(&m_info);
  }

  bool ReadHeader(int targetWidth, int targetHeight);
  bool Begin(std::size_t budget) override;
  int ReadRows(const PlaneRows& out, int count) override;

 private:
  ErrorManager m_errors{};
  SourceManager m_input{};
  jpeg_progress_mgr m_progress{};
  jpeg_decompress_struct m_info{};
  bool m_created = false;
  bool m_cmyk = false;
  std::vector<JSAMPLE> m_row;
};

bool JpegRows::ReadHeader(int targetWidth, int targetHeight) {
  if (setjmp(m_errors.jump)) return false;
  jpeg_create_decompress(&m_info);
  m_created = true;
  m_info.src = &m_input.manager;
  m_info.progress = &m_progress;
  if (!m_input.source->Seek(0) || jpeg_read_header(&m_info, TRUE) != JPEG_HEADER_OK) return false;
  if (m_info.image_width == 0 || m_info.image_height == 0 ||
      std::int64_t{m_info.image_width} * m_info.image_height > kMaxPixels)
    return false;
  m_cmyk = m_info.jpeg_color_space == JCS_CMYK || m_info.jpeg_color_space == JCS_YCCK;
  m_info.out_color_space = m_cmyk ? JCS_CMYK : JCS_RGB;
  // The smallest scale n/8 that still covers the target (none given: the full size).
  for (unsigned n = targetWidth > 0 || targetHeight > 0 ? 1 : 8; n <= 8; ++n) {
    m_info.scale_num = n;
    m_info.scale_denom = 8;
    jpeg_calc_output_dimensions(&m_info);
    if (m_info.output_width >= static_cast<JDIMENSION>(targetWidth) &&
        m_info.output_height >= static_cast<JDIMENSION>(targetHeight))
      break;
  }
  m_pictureWidth = static_cast<int>(m_info.image_width);
  m_pictureHeight = static_cast<int>(m_info.image_height);
  m_width = static_cast<int>(m_info.output_width);
  m_height = static_cast<int>(m_info.output_height);
  return true;
}

bool JpegRows::Begin(std::size_t budget) {
  const std::size_t rowBytes = static_cast<std::size_t>(m_width) * (m_cmyk ? 4 : 3);
  if (rowBytes >= budget) return false;
  m_row.resize(rowBytes);
  if (setjmp(m_errors.jump)) return false;
  m_info.mem->max_memory_to_use = static_cast<long>(budget - rowBytes);
  return jpeg_start_decompress(&m_info) != FALSE;
}

int JpegRows::ReadRows(const PlaneRows& out, int count) {
  if (setjmp(m_errors.jump)) return -1;
  int given = 0;
  while (given < count && m_info.output_scanline < m_info.output_height) {
    JSAMPROW rows[1] = {m_row.data()};
    if (jpeg_read_scanlines(&m_info, rows, 1) != 1) return -1;
    const PlaneRows row = out.Row(given);
    const JSAMPLE* p = m_row.data();
    if (m_cmyk) {
      // Stored inverted, as the usual writers of CMYK JPEGs do.
      for (int x = 0; x < m_width; ++x, p += 4) {
        row.r[x] = static_cast<std::uint8_t>(p[0] * p[3] / 255);
        row.g[x] = static_cast<std::uint8_t>(p[1] * p[3] / 255);
        row.b[x] = static_cast<std::uint8_t>(p[2] * p[3] / 255);
      }
    } else {
      for (int x = 0; x < m_width; ++x, p += 3) row.r[x] = p[0], row.g[x] = p[1], row.b[x] = p[2];
    }
    ++given;
  }
  return given;
}

}  // namespace

std::unique_ptr<RowDecoder> OpenJpegRows(ByteSource& source, int targetWidth, int targetHeight) {
  auto decoder = std::make_unique<JpegRows>(source);
  if (!decoder->ReadHeader(targetWidth, targetHeight)) return nullptr;
  return decoder;
}

}  // namespace lumora
