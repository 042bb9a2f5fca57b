#include "pipeline/pictures/replaced_pictures.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "package/package_pictures.h"
#include "text/gbk.h"
#include "text/text.h"

namespace marrowfin::pipeline {
namespace {

namespace fs = std::filesystem;
using text::Text;

// What the packages that stay hold (the names they give, their records), kept as hashes: a
// package of 100,000 records names a million files, and a name that shares its hash with another
// is only kept by mistake, never removed by one.
class NameSet {
 public:
  void Add(std::string_view name) { m_hashes.push_back(std::hash<std::string_view>{}(name)); }
  // Called once every name is added, before Contains.
  void Seal() {
    std::sort(m_hashes.begin(), m_hashes.end());
    m_hashes.erase(std::unique(m_hashes.begin(), m_hashes.end()), m_hashes.end());
  }
  bool Contains(std::string_view name) const {
    return std::binary_search(m_hashes.begin(), m_hashes.end(),
                              std::hash<std::string_view>{}(name));
  }

 private:
  std::vector<std::size_t> m_hashes;
};

// Adds the picture files that body's records (of format) name to pictures, and the records
// themselves to records when given; false when a record is not one of format's or the body
// cannot be read.
bool AddNames(const package::PackageBody& body, const package::PackageFormat& format,
              std::string_view baseName, NameSet& pictures, NameSet* records = nullptr) {
  return body.ForEachRecord([&](std::string_view record) {
    if (records != nullptr) records->Add(record);
    return package::ForEachNamedPicture(record, format.layout(), format.pictureExtension, baseName,
                                        [&pictures](std::string_view name) { pictures.Add(name); });
  });
}

// What reading a file with every format found.
struct AnyRead {
  // The format that read it whole; null when none did.
  const package::PackageFormat* format = nullptr;
  // A format knew the file by its header but could not read it whole (a torn or damaged package,
  // a read error).
  bool unreadable = false;
};

AnyRead ReadAnyPackage(const fs::path& path, package::PackageBody& body) {
  std::vector<Text> offerIds;
  for (const package::PackageFormat& format : package::PackageFormats()) {
    const package::PackageReadResult result = format.readPackage(path, body, offerIds);
    if (result) return {&format, false};
    if (result.status == package::PackageReadStatus::kNoFile) return {};
    if (result.status != package::PackageReadStatus::kNotThisKind) return {nullptr, true};
  }
  return {};
}

// Adds the names that every other package of target's base name in its save folder gives; false
// when one of them cannot be read whole (or the folder cannot be listed).
bool AddOtherPackagesNames(const SaveTarget& target, NameSet& names) {
  const fs::path folder =
      target.saveFolder.empty() ? fs::path(".") : text::GbkToPath(target.saveFolder);
  const Text prefix = target.baseName + ".";
  const Text ownName = target.packagePath.substr(target.saveFolder.size());
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const Text name = text::PathToGbk(entry->path().filename());
    std::error_code typeError;
    // An empty file (a lock file, say) is no package, not a damaged one.
    if (!name.starts_with(prefix) || name == ownName || !entry->is_regular_file(typeError) ||
        entry->file_size(typeError) == 0)
      continue;
    package::PackageBody body(folder);
    const AnyRead read = ReadAnyPackage(entry->path(), body);
    if (read.unreadable) return false;
    if (read.format != nullptr && !AddNames(body, *read.format, target.baseName, names))
      return false;
  }
  return !error;
}

}  // namespace

void ReadEarlierPackage(const SaveTarget& target, EarlierPackage& earlier) {
  earlier.format = ReadAnyPackage(text::GbkToPath(target.packagePath), earlier.body).format;
}

int RemoveReplacedPictures(const SaveTarget& target, const EarlierPackage& earlier,
                           const package::PackageBody& written,
                           const package::PackageFormat& format) {
  if (earlier.format == nullptr || target.baseName.empty()) return 0;
  NameSet kept;
  // A record the new package holds as it stands names only files that stay: a merge keeps most
  // records, and they are not read for names again.
  NameSet keptRecords;
  if (!AddNames(written, format, target.baseName, kept, &keptRecords) ||
      !AddOtherPackagesNames(target, kept))
    return 0;
  kept.Seal();
  keptRecords.Seal();
  const fs::path folder = text::GbkToPath(target.pictureFolder);
  int removed = 0;
  std::set<Text> descriptionFolders;
  const auto remove = [&](std::string_view picture) {
    if (kept.Contains(picture)) return;
    if (!RemoveFileInside(folder, text::GbkToPath(target.pictureFolder + "/" + Text(picture))))
      return;
    ++removed;
    const std::size_t slash = picture.find('/');
    if (slash != std::string_view::npos) descriptionFolders.insert(Text(picture.substr(0, slash)));
  };
  earlier.body.ForEachRecord([&](std::string_view record) {
    if (!keptRecords.Contains(record)) {
      package::ForEachNamedPicture(record, earlier.format->layout(),
                                   earlier.format->pictureExtension, target.baseName, remove);
    }
    return true;
  });
  for (const Text& name : descriptionFolders) {
    std::error_code error;
    // Removes only a folder that is empty now.
    fs::remove(text::GbkToPath(target.pictureFolder + "/" + name), error);
  }
  return removed;
}

std::optional<fs::path> PathInside(const fs::path& folder, const fs::path& file) {
  std::error_code error;
  fs::path base = fs::absolute(folder, error).lexically_normal();
  if (error) return std::nullopt;
  // "p/" and "p" are one folder.
  if (!base.has_filename()) base = base.parent_path();
  const fs::path path = fs::absolute(file, error).lexically_normal();
  if (error) return std::nullopt;
  fs::path relative = path.lexically_relative(base);
  if (relative.empty() || relative == ".") return std::nullopt;
  for (const fs::path& part : relative) {
    if (part == "..") return std::nullopt;
  }
  return relative;
}

bool RemoveFileInside(const fs::path& folder, const fs::path& file) {
  const std::optional<fs::path> relative = PathInside(folder, file);
  if (!relative) return false;
  // A folder inside that is a link leads out of folder.
  fs::path inside = folder;
  for (auto part = relative->begin(); std::next(part) != relative->end(); ++part) {
    inside /= *part;
    std::error_code error;
    if (fs::symlink_status(inside, error).type() != fs::file_type::directory) return false;
  }
  std::error_code error;
  return fs::remove(folder / *relative, error);
}

}  // namespace marrowfin::pipeline
