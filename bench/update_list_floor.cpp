// The floor that building the update list is measured against: what any program has to
// do to tell which files of the server's version list are new or changed, written the
// plain way. libcurl fetches the server's list into memory; the local list is read line
// by line into an std::unordered_map from name to version (the first row of a name
// decides, and names are looked up by views of the fetched text); every server row whose
// name the map lacks, or maps to another version, is new or changed. The same rows are skipped as the updater skips (the list itself,
// RUDU.exe in any case). Prints the number of rows found.
//
//   update_list_floor <url of the server's list> <local list file>
#include <curl/curl.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

std::size_t Append(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// Name and version of a line: the text before the first ":" and up to the second.
std::pair<std::string_view, std::string_view> NameAndVersion(std::string_view line) {
  const std::size_t first = line.find(':');
  if (first == std::string_view::npos) return {line, {}};
  const std::size_t second = line.find(':', first + 1);
  return {line.substr(0, first), line.substr(first + 1, second == std::string_view::npos ? second : second - first - 1)};
}

// Looked up by a view of the line, without a string per lookup.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

bool Skipped(std::string_view name) {
  if (name == "allverx.dat") return true;
  if (name.size() != 8) return false;
  for (std::size_t i = 0; i < 8; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != "rudu.exe"[i]) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <url of the server's list> <local list file>\n", argv[0]);
    return 2;
  }
  std::string body;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  const CURLcode fetched = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (fetched != CURLE_OK) {
    std::fprintf(stderr, "fetch failed: %s\n", curl_easy_strerror(fetched));
    return 1;
  }

  std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> local;
  std::ifstream file(argv[2], std::ios::binary);
  if (!file) return 1;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto [name, version] = NameAndVersion(line);
    local.try_emplace(std::string(name), version);
  }

  std::vector<std::string> changed;
  for (std::size_t at = 0; at < body.size();) {
    std::size_t end = body.find('\n', at);
    if (end == std::string::npos) end = body.size();
    std::string_view line(body.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const auto [name, version] = NameAndVersion(line);
    if (Skipped(name)) continue;
    const auto found = local.find(name);
    if (found == local.end() || found->second != version) changed.emplace_back(name);
  }
  std::printf("%zu\n", changed.size());
  return 0;
}
