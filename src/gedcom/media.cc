#include "gedcom/media.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gedcom/archive.h"

namespace fs = std::filesystem;

namespace gedcom {
namespace {

std::string slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// A relative path with no way out: no root, no drive, no ".." component.
bool is_confined(const std::string& reference) {
  if (reference.empty() || reference.front() == '/') return false;
  if (reference.size() >= 2 && reference[1] == ':' &&
      ((reference[0] >= 'A' && reference[0] <= 'Z') || (reference[0] >= 'a' && reference[0] <= 'z'))) {
    return false;
  }
  size_t start = 0;
  while (start <= reference.size()) {
    size_t end = reference.find('/', start);
    if (end == std::string::npos) end = reference.size();
    if (reference.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

Result<std::optional<std::string>> read_from_archive(const std::string& archive_path, const std::string& wanted) {
  auto archive = Archive::open(archive_path);
  if (!archive) return fail(archive.error());
  for (uint64_t index = 0; index < archive->size(); ++index) {
    auto name = archive->name(index);
    if (!name) return fail(name.error());
    if (name->empty() || name->back() == '/' || name->back() == '\\') continue;
    if (slashes(*name) != wanted) continue;
    auto entry = archive->open_entry(index);
    if (!entry) return fail(entry.error());
    auto declared = archive->declared_size(index);
    auto bytes = read_entry(entry->get(), std::nullopt, declared ? *declared : 0);
    if (!bytes) return fail(bytes.error());
    return std::optional<std::string>(std::move(*bytes));
  }
  return std::optional<std::string>();
}

bool lies_inside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (f == file.end() || *f != *d) return false;
  }
  return f != file.end();
}

Result<std::optional<std::string>> read_beside(const std::string& gedcom_path, const std::string& reference) {
  fs::path parent = fs::path(gedcom_path).parent_path();
  // A bare file name lies in the working folder.
  if (parent.empty()) parent = ".";
  std::error_code ec;
  fs::path folder = fs::canonical(parent, ec);
  if (ec) return fail(os_error_text(ec));
  fs::path file = fs::canonical(folder / reference, ec);
  if (ec) return std::optional<std::string>();
  if (!lies_inside(file, folder) || !fs::is_regular_file(file, ec)) return std::optional<std::string>();
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(os_error_text(std::error_code(errno, std::generic_category())));
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(os_error_text(std::error_code(errno, std::generic_category())));
  return std::optional<std::string>(std::move(bytes));
}

}  // namespace

Result<std::optional<std::string>> read_local_media(const std::string& gedcom_path, std::string_view reference) {
  if (reference.find("://") != std::string_view::npos) return std::optional<std::string>();
  std::string normalised = slashes(reference);
  if (!is_confined(normalised)) return std::optional<std::string>();
  if (has_zip_extension(gedcom_path)) return read_from_archive(gedcom_path, normalised);
  return read_beside(gedcom_path, normalised);
}

}  // namespace gedcom
