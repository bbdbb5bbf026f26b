#include "gedcom/media.h"

#include <algorithm>
#include <filesystem>

#include "base/local_files.h"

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

// A relative path with no way out and nothing hidden: no root, no drive, no ".." component, and no
// component such as ".ssh" that names a hidden file or folder ("." alone is allowed). A GEDCOM kept
// in a home folder could otherwise copy the user's keys and settings into the tree and every backup.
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
    if (end - start >= 2 && reference[start] == '.') return false;
    start = end + 1;
  }
  return true;
}

// Whether `file` lies inside `folder` with no hidden component below it: a link that leads to a
// hidden file of the folder is not followed either.
bool lies_inside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (f == file.end() || *f != *d) return false;
  }
  if (f == file.end()) return false;
  for (; f != file.end(); ++f) {
    if (f->native().starts_with('.')) return false;
  }
  return true;
}

// The usable form of a reference: backslashes as "/", relative, confined; none for a URL or a NUL,
// which the system would cut the path at.
std::optional<std::string> usable(std::string_view reference) {
  if (reference.find("://") != std::string_view::npos) return std::nullopt;
  if (reference.find('\0') != std::string_view::npos) return std::nullopt;
  std::string normalised = slashes(reference);
  if (!is_confined(normalised)) return std::nullopt;
  return normalised;
}

}  // namespace

// Where a reference leads: an entry of the archive, or a plain file beside the GEDCOM, opened.
struct LocalMedia::Found {
  std::optional<uint64_t> entry;
  std::optional<base::LocalFile> file;
  std::string key;  // the same for every reference to the same entry or file
};

LocalMedia::LocalMedia(std::string gedcom_path, MediaLimits limits)
    : gedcom_path_(std::move(gedcom_path)), limits_(limits), zipped_(has_zip_extension(gedcom_path_)) {}

LocalMedia::~LocalMedia() = default;

Status LocalMedia::index_archive() {
  if (archive_) return *archive_ ? Status{} : fail(archive_->error());
  archive_ = Archive::open(gedcom_path_);
  if (!*archive_) return fail(archive_->error());
  const Archive& archive = **archive_;
  entries_.reserve(archive.size());
  for (uint64_t index = 0; index < archive.size(); ++index) {
    auto name = archive.name(index);
    if (!name) {
      index_error_ = name.error();
      break;
    }
    if (name->empty() || name->back() == '/' || name->back() == '\\') continue;
    entries_.try_emplace(slashes(*name), index);
  }
  return {};
}

Status LocalMedia::resolve_folder() {
  if (!folder_) {
    fs::path parent = fs::path(gedcom_path_).parent_path();
    // A bare file name lies in the working folder.
    if (parent.empty()) parent = ".";
    std::error_code ec;
    fs::path folder = fs::canonical(parent, ec);
    folder_ = ec ? Result<fs::path>(fail(os_error_text(ec))) : Result<fs::path>(std::move(folder));
  }
  return *folder_ ? Status{} : fail(folder_->error());
}

Result<std::optional<LocalMedia::Found>> LocalMedia::find(std::string_view reference) {
  auto wanted = usable(reference);
  if (!wanted) return std::optional<Found>();
  if (zipped_) {
    if (auto st = index_archive(); !st) return fail(st.error());
    auto entry = entries_.find(*wanted);
    if (entry == entries_.end()) {
      if (index_error_) return fail(*index_error_);
      return std::optional<Found>();
    }
    return std::optional<Found>(Found{entry->second, std::nullopt, "entry:" + std::to_string(entry->second)});
  }
  if (auto st = resolve_folder(); !st) return fail(st.error());
  const fs::path& folder = **folder_;
  std::error_code ec;
  fs::path file = fs::canonical(folder / *wanted, ec);
  if (ec || !lies_inside(file, folder) || !fs::is_regular_file(file, ec)) return std::optional<Found>();
  // Opened here, so that what is read is what was looked at: a pipe or device put in its place since
  // counts as no file at all.
  auto opened = base::open_local_file(file.native());
  if (!opened) {
    if (opened.error() == base::kSelectLocalFile) return std::optional<Found>();
    return fail(opened.error());
  }
  return std::optional<Found>(Found{std::nullopt, std::move(*opened), "file:" + file.native()});
}

// True when the entry comes out whole; false when it inflates past the size it declares, where the
// inflating stops.
Result<bool> LocalMedia::stream(Found& found, const Sink& sink) {
  std::string& buffer = buffer_;
  buffer.resize(base::kCopyChunk);
  if (found.file) {
    while (true) {
      auto got = found.file->read(buffer.data(), buffer.size());
      if (!got) return fail(got.error());
      if (*got == 0) return true;
      if (auto st = sink(buffer.data(), *got); !st) return fail(st.error());
    }
  }
  const Archive& archive = **archive_;
  auto declared = archive.declared_size(*found.entry);
  if (!declared) return fail(declared.error());
  auto entry = archive.open_entry(*found.entry);
  if (!entry) return fail(entry.error());
  uint64_t total = 0;
  while (true) {
    // One byte past the declared size is enough to know the entry is not what it says.
    uint64_t want = std::min<uint64_t>(buffer.size(), *declared + 1 - total);
    zip_int64_t got = zip_fread(entry->get(), buffer.data(), want);
    if (got < 0) return fail(zip_error_strerror(zip_file_get_error(entry->get())));
    if (got == 0) return true;
    total += static_cast<uint64_t>(got);
    if (total > *declared) return false;
    inflated_ += static_cast<uint64_t>(got);
    if (inflated_ > limits_.total) {
      return fail(over_import_limit());
    }
    if (auto st = sink(buffer.data(), static_cast<size_t>(got)); !st) return fail(st.error());
  }
}

namespace {

// The most bytes any compression method needs to store `size` bytes: deflate's stored blocks add 5
// bytes in 64 KB and its fixed codes an eighth at the worst, and an encrypted entry a header of a
// few dozen bytes. An entry stored in more than this holds more than it declares: a small claim on a
// large content, the shape of an archive made to pass a size limit.
uint64_t most_stored_bytes(uint64_t size) { return size + size / 4 + 1024; }

}  // namespace

// Judged from the central directory alone: nothing is inflated.
Result<MediaCheck::Use> LocalMedia::judge_entry(uint64_t index) const {
  const Archive& archive = **archive_;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive.get(), index, 0, &stat) != 0)
    return fail(zip_error_strerror(zip_get_error(archive.get())));
  uint64_t declared = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
  if (declared > limits_.entry) return MediaCheck::Use::kTooLarge;
  if ((stat.valid & ZIP_STAT_COMP_SIZE) && stat.comp_size > most_stored_bytes(declared)) {
    return MediaCheck::Use::kDamaged;
  }
  return MediaCheck::Use::kAvailable;
}

std::string LocalMedia::over_import_limit() const {
  return "Media files in the ZIP exceed the " + limit_text(limits_.total) + " import limit";
}

Result<MediaCheck> LocalMedia::check(std::string_view reference) {
  auto found = find(reference);
  if (!found) return fail(found.error());
  MediaCheck checked;
  if (!*found) return checked;
  if ((*found)->entry) {
    const Archive& archive = **archive_;
    auto use = judge_entry(*(*found)->entry);
    if (!use) return fail(use.error());
    if (*use != MediaCheck::Use::kAvailable) {
      checked.use = *use;
      return checked;
    }
    auto declared = archive.declared_size(*(*found)->entry);
    if (!declared) return fail(declared.error());
    // Opening an entry tells an encrypted or unsupported one without inflating anything.
    auto entry = archive.open_entry(*(*found)->entry);
    if (!entry) return fail(entry.error());
    checked.entry = (*found)->entry;
    checked.declared_size = *declared;
  }
  checked.use = MediaCheck::Use::kAvailable;
  return checked;
}

Result<bool> LocalMedia::copy_to(std::string_view reference, const fs::path& target) {
  auto found = find(reference);
  if (!found) return fail(found.error());
  if (!*found) return false;
  if (auto first = copies_.find((*found)->key); first != copies_.end()) {
    std::error_code ec;
    fs::create_hard_link(first->second, target, ec);
    if (!ec) return true;
    auto again = base::open_local_file(first->second.native());
    if (!again) return fail(again.error());
    if (auto st = base::copy_to_new_file(*again, target); !st) return fail(st.error());
    // The first copy may have all the names its file system allows (65,000 on ext4): later
    // references take names of this copy, so a file referenced a million times is a few copies,
    // not a million.
    first->second = target;
    return true;
  }
  if ((*found)->entry) {
    // Left in the original GEDCOM, as the preview said; nothing of it is inflated.
    auto use = judge_entry(*(*found)->entry);
    if (!use) return fail(use.error());
    if (*use != MediaCheck::Use::kAvailable) return false;
  }
  auto out = base::NewFile::create(target);
  if (!out) return fail(out.error());
  auto whole = stream(**found, [&](const char* bytes, size_t size) { return out->write(bytes, size); });
  if (!whole) return fail(whole.error());
  // Left in the original GEDCOM like a damaged entry the preview saw; the unfinished copy goes.
  if (!*whole) return false;
  if (auto st = out->finish(); !st) return fail(st.error());
  copies_.emplace((*found)->key, target);
  return true;
}

}  // namespace gedcom
