#include "update/net/download.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include "platform/filesystem.h"
#include "update/net/resume_record.h"
#include "update/net/update_log.h"
#include "update/util/folder_paths.h"

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Large writes go to the file in one call each; curl hands over pieces of this size.
constexpr std::size_t kWriteBuffer = 256 * 1024;

// Names come from the server's lists. One that climbs out of the update folder or
// names a rooted path is refused, so the server cannot choose where files land.
bool IsSafeRelativeName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos) return false;
  std::size_t start = 0;
  // Looks at one path part per round. "a/../b" is refused when start is 2 and end is 4, while
  // "a..b" is a single part and passes. The last part sets end to the size, so start moves past it
  // and the loop ends.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::uint64_t FileSize(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(platform::PathFromUtf8(path), error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(platform::PathFromUtf8(path), error);
}

void RemoveFile(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(platform::PathFromUtf8(path), error);
}

bool ParseLength(const std::string& text, std::uint64_t& value) {
  if (text.empty()) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

enum class Outcome { Done, Transient, Permanent, StartOver };

// One attempt: a request (ranged when something is kept) and its body to the disk.
class CAttempt {
 public:
  CAttempt(CHttpClientCore& http, CUpdateLog& log, const std::string& objectPath, const std::string& name,
           const std::string& local, const DownloadOptions& options)
      : m_http(http), m_log(log), m_objectPath(objectPath), m_name(name), m_local(local), m_partial(local + kPartialSuffix),
        m_record(local + kResumeSuffix), m_options(options), m_max(MaxBodyBytes(options.kind)) {}

  Outcome Run(DownloadResult& result, AttemptFailure& failure);

 private:
  Outcome Fail(AttemptFailure& failure, const platform::HttpRequest* request) {
    failure.status = m_http.LastStatus();
    failure.failure = request ? request->LastFailure() : m_http.LastFailure();
    return failure.IsTransient() ? Outcome::Transient : Outcome::Permanent;
  }
  Outcome OverBound(AttemptFailure& failure, std::uint64_t size) {
    m_log.Write("[error]%s is larger than the limit of %" PRIu64 " bytes (%" PRIu64 " or more)",
                                 m_name.c_str(), m_max, size);
    failure.overBound = true;
    ForgetPartialDownload(m_local);
    return Outcome::Permanent;
  }
  void LogBound(platform::HttpFailure failure) const;
  Outcome ReadBody(platform::HttpRequest& request, FilePtr& file, std::uint64_t kept, std::uint64_t total,
                   DownloadResult& result, AttemptFailure& failure);

  CHttpClientCore& m_http;
  CUpdateLog& m_log;
  const std::string& m_objectPath;
  const std::string& m_name;
  const std::string& m_local;
  const std::string m_partial;
  const std::string m_record;
  const DownloadOptions& m_options;
  const std::uint64_t m_max;
};

void CAttempt::LogBound(platform::HttpFailure failure) const {
  const platform::HttpLimits& limits = m_options.limits;
  CUpdateLog& log = m_log;
  if (failure == platform::HttpFailure::TooSlow) {
    log.Write("[error]%s: fewer than %u bytes per second for %d s, the transfer is ended", m_name.c_str(),
              limits.lowSpeedBytesPerSecond, static_cast<int>(limits.lowSpeedTime.count() / 1000));
  } else if (failure == platform::HttpFailure::TooManyRedirects) {
    log.Write("[error]%s: more than %d redirects, the request is ended", m_name.c_str(), limits.maxRedirects);
  }
}

Outcome CAttempt::Run(DownloadResult& result, AttemptFailure& failure) {
  const bool resumable = m_options.resume && m_options.kind == FetchKind::Archive;
  std::optional<ResumeRecord> record;
  std::uint64_t kept = 0;
  bool keptWhole = false;  // the file under its own name, checked by a range at its end
  if (resumable && (record = ResumeRecord::Load(m_record))) {
    if (Exists(m_partial)) {
      kept = FileSize(m_partial);
    } else if (Exists(m_local) && FileSize(m_local) == record->length) {
      kept = record->length;
      keptWhole = true;
    }
    if (kept == 0 || kept > record->length) {
      ForgetPartialDownload(m_local);
      record.reset();
      kept = 0;
      keptWhole = false;
    }
  } else {
    ForgetPartialDownload(m_local);
  }

  HttpGetOptions get;
  get.limits = m_options.limits;
  if (kept > 0) {
    get.headers.push_back("Range: bytes=" + std::to_string(kept) + "-");
    if (!record->Validator().empty()) get.headers.push_back("If-Range: " + record->Validator());
    get.rangeNotSatisfiableIsAnswer = true;
  }
  std::unique_ptr<platform::HttpRequest> request;
  if (!m_http.Get(request, m_objectPath, get)) {
    LogBound(m_http.LastFailure());
    m_log.Write("[error]failed to get http file %s", m_name.c_str());
    return Fail(failure, nullptr);
  }
  const int status = request->StatusCode();

  if (status == 416) {
    // Nothing after the kept bytes: whole already when they are the announced length.
    if (keptWhole) {
      result.bytes = kept;
      result.resumed = true;
      return Outcome::Done;
    }
    ForgetPartialDownload(m_local);
    return Outcome::StartOver;
  }

  FilePtr file(nullptr, &std::fclose);
  std::uint64_t total = 0;
  if (status == 206 && kept > 0) {
    std::uint64_t first = 0, last = 0;
    if (!ParseContentRange(request->ResponseHeader("Content-Range"), first, last, total) || first != kept ||
        total != record->length || last + 1 != total) {
      // Not the rest of the file we hold: start over with the whole of it.
      ForgetPartialDownload(m_local);
      return Outcome::StartOver;
    }
    if (keptWhole) platform::MoveReplaceFile(m_partial, m_local);  // back to partial while it grows
    file.reset(platform::OpenFile(m_partial, "ab"));
    result.resumed = true;
  } else {
    // The whole file: the first request, or a server that ignores ranges or whose file
    // changed. Its length and validator guard a later range.
    kept = 0;
    ForgetPartialDownload(m_local);
    std::uint64_t announced = 0;
    const bool lengthKnown = ParseLength(request->ResponseHeader("Content-Length"), announced);
    if (lengthKnown && announced > m_max) return OverBound(failure, announced);
    total = lengthKnown ? announced : 0;
    if (resumable && lengthKnown && announced > 0) {
      ResumeRecord fresh;
      fresh.length = announced;
      const std::string tag = request->ResponseHeader("ETag");
      if (tag.rfind("W/", 0) != 0) fresh.entityTag = tag;
      fresh.lastModified = request->ResponseHeader("Last-Modified");
      ResumeRecord::Save(m_record, fresh);
    }
    file.reset(platform::OpenFile(m_partial, "wb"));
  }
  if (!file) {
    m_log.Write("[error]failed to open file %s", m_partial.c_str());
    failure.overBound = true;  // the disk's fault: asking the server again would not help
    return Outcome::Permanent;
  }
  return ReadBody(*request, file, kept, total, result, failure);
}

Outcome CAttempt::ReadBody(platform::HttpRequest& request, FilePtr& file, std::uint64_t kept, std::uint64_t total,
                           DownloadResult& result, AttemptFailure& failure) {
  std::setvbuf(file.get(), nullptr, _IOFBF, kWriteBuffer);
  std::uint64_t onDisk = kept;
  bool tooLong = false, writeFailed = false;
  if (m_options.progress) m_options.progress(onDisk, total);
  const bool whole = request.ReadBody([&](const char* data, std::size_t size) {
    if (onDisk + size > m_max || (total != 0 && onDisk + size > total)) {
      tooLong = true;
      return false;
    }
    if (std::fwrite(data, 1, size, file.get()) != size) {
      writeFailed = true;
      return false;
    }
    onDisk += size;
    if (m_options.progress) m_options.progress(onDisk, total);
    return true;
  });
  // What arrived stays on the disk for the next attempt, whatever happened.
  const bool flushed = std::fflush(file.get()) == 0;
  file.reset();
  if (tooLong) return OverBound(failure, onDisk + 1);
  if (writeFailed || !flushed) {
    m_log.Write("[error]failed to write file %s", m_partial.c_str());
    failure.overBound = true;
    return Outcome::Permanent;
  }
  if (!whole || (total != 0 && onDisk != total)) {
    // A broken transfer is a failed download, never a short file taken as whole.
    LogBound(request.LastFailure());
    m_log.Write("[error]failed to read http file %s", m_name.c_str());
    failure.failure = whole ? platform::HttpFailure::Broken : request.LastFailure();
    return failure.IsTransient() ? Outcome::Transient : Outcome::Permanent;
  }
  if (!platform::MoveReplaceFile(m_local, m_partial)) {
    m_log.Write("[error]failed to write file %s", m_local.c_str());
    failure.overBound = true;
    return Outcome::Permanent;
  }
  // Only a file with a length and a validator keeps its record, to be checked by a
  // range at its end if a later run asks for it again.
  if (m_options.kind != FetchKind::Archive || total == 0) RemoveFile(m_record);
  result.bytes = onDisk;
  return Outcome::Done;
}

// Waits before the next attempt when the failure allows one; false when it does not.
bool WaitForRetry(CUpdateLog& log, int& retry, const AttemptFailure& failure, const std::string& name,
                  const DownloadOptions& options);

double DefaultRandom() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

std::string LocalPathInUpdateFolder(const std::string& updateFolder, const std::string& name) {
  std::string localPath = updateFolder;
  for (const char c : name) localPath.push_back(c == '/' || c == '\\' ? platform::kPathSeparator : c);
  return localPath;
}

void ForgetPartialDownload(const std::string& localPath) {
  RemoveFile(localPath + kPartialSuffix);
  RemoveFile(localPath + kResumeSuffix);
}

int DownloadToUpdateFolder(CHttpClientCore& http, CUpdateLog& log, const std::string& basePath,
                           const std::string& updateFolder, const std::string& name, std::uint32_t* bytes,
                           const DownloadOptions& options, DownloadResult* resultOut) {
  if (!http.Connect(nullptr)) return 0;
  if (!IsSafeRelativeName(name)) {
    log.Write("[error]refused file name %s", name.c_str());
    return 0;
  }
  const std::string localPath = LocalPathInUpdateFolder(updateFolder, name);
  std::string parent;
  GetParentPath(localPath, parent);
  if (!parent.empty()) CreateFolderTree(parent);

  const std::string objectPath = basePath + name;
  DownloadResult result;
  result.localPath = localPath;
  bool startedOver = false;
  for (int retry = 0;;) {
    AttemptFailure failure;
    const Outcome outcome = CAttempt(http, log, objectPath, name, localPath, options).Run(result, failure);
    if (outcome == Outcome::Done) break;
    if (outcome == Outcome::StartOver && !startedOver) {
      // Once, at once: what was kept did not fit the server's file.
      log.Write("[info]%s changed on the server, fetching it whole", name.c_str());
      startedOver = true;
      continue;
    }
    if (outcome != Outcome::Transient || !WaitForRetry(log, retry, failure, name, options)) return 0;
  }
  if (bytes) *bytes = static_cast<std::uint32_t>(result.bytes);
  if (resultOut) *resultOut = result;
  return 1;
}

namespace {

bool WaitForRetry(CUpdateLog& log, int& retry, const AttemptFailure& failure, const std::string& name,
                  const DownloadOptions& options) {
  if (!failure.IsTransient() || retry >= options.retry.maxRetries) return false;
  ++retry;
  const auto delay = options.retry.DelayBefore(retry, options.random ? options.random() : DefaultRandom());
  log.Write("[info]retry %d of %d for %s in %d ms: %s", retry, options.retry.maxRetries, name.c_str(),
            static_cast<int>(delay.count()), failure.Describe().c_str());
  if (options.sleep) {
    options.sleep(delay);
  } else {
    std::this_thread::sleep_for(delay);
  }
  return true;
}

}  // namespace

int FetchToMemory(CHttpClientCore& http, CUpdateLog& log, const std::string& objectPath,
                  const std::string& shownName, const DownloadOptions& options, std::string& body) {
  const std::uint64_t max = MaxBodyBytes(options.kind);
  HttpGetOptions get;
  get.limits = options.limits;
  for (int retry = 0;;) {
    body.clear();
    AttemptFailure failure;
    std::unique_ptr<platform::HttpRequest> request;
    if (!http.Get(request, objectPath, get)) {
      failure.status = http.LastStatus();
      failure.failure = http.LastFailure();
      if (failure.failure == platform::HttpFailure::TooSlow || failure.failure == platform::HttpFailure::TooManyRedirects)
        log.Write("[error]%s: %s, the request is ended", shownName.c_str(), platform::DescribeHttpFailure(failure.failure));
      if (!WaitForRetry(log, retry, failure, shownName, options)) return 0;
      continue;
    }
    std::uint64_t announced = 0;
    bool tooLong = ParseLength(request->ResponseHeader("Content-Length"), announced) && announced > max;
    const bool whole = !tooLong && request->ReadBody([&](const char* data, std::size_t size) {
      if (body.size() + size > max) {
        tooLong = true;
        return false;
      }
      body.append(data, size);
      return true;
    });
    if (tooLong) {
      log.Write("[error]%s is larger than the limit of %" PRIu64 " bytes", shownName.c_str(), max);
      body.clear();
      return 0;
    }
    if (whole) return 1;
    failure.failure = request->LastFailure();
    if (failure.failure == platform::HttpFailure::TooSlow)
      log.Write("[error]%s: %s, the request is ended", shownName.c_str(), platform::DescribeHttpFailure(failure.failure));
    if (!WaitForRetry(log, retry, failure, shownName, options)) {
      body.clear();
      return 0;
    }
  }
}
