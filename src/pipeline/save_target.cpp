#include "pipeline/save_target.h"

#include <filesystem>
#include <system_error>

#include "text/gbk.h"

namespace marrowfin::pipeline {

SaveTarget SaveTarget::FromPath(std::string_view packagePath) {
  SaveTarget target;
  target.packagePath = text::Text(packagePath);
  // Neither "/" nor "." can be the second byte of a GBK character, so byte searches are safe.
  const std::size_t slash = packagePath.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  target.saveFolder = text::Text(packagePath.substr(0, nameStart));
  const std::string_view fileName = packagePath.substr(nameStart);
  // Without a "." in the file name there is no base name: the picture folder would otherwise be
  // the package's own path.
  const std::size_t dot = fileName.find('.');
  if (dot != std::string_view::npos) target.baseName = text::Text(fileName.substr(0, dot));
  target.pictureFolder = target.saveFolder + target.baseName;
  return target;
}

SaveTarget SaveTarget::FromUtf8Path(std::string_view utf8Path) {
  SaveTarget target = FromPath(text::Utf8ToGbk(utf8Path));
  target.fitsGbk = text::GbkToUtf8(target.packagePath) == utf8Path;
  return target;
}

SaveTarget SaveTarget::WithDefaultExtension() const {
  if (packagePath.empty() || packagePath.find('.') != text::Text::npos) return *this;
  SaveTarget completed = FromPath(packagePath + ".csv");
  completed.fitsGbk = fitsGbk;
  return completed;
}

text::Text SaveTarget::LocalPictureFolder() const {
  // The folder may have been given relative to the working folder; an address needs it whole.
  if (!pictureFolder.empty() && pictureFolder[0] == '/') return pictureFolder;
  std::error_code error;
  return text::PathToGbk(std::filesystem::current_path(error)) + "/" + pictureFolder;
}

text::Text SaveTarget::PictureFolderAddress(std::string_view importFolder) const {
  if (importFolder.empty()) return "file://" + AddressPart(LocalPictureFolder());
  const text::Text folder = AddressPart(ImportFolderInAddresses(importFolder));
  const text::Text tail = "/" + AddressPart(baseName);
  // A network folder's "//" begins the server's name, which an address writes where a local
  // address has its empty host.
  if (folder.starts_with("//")) return "file:" + folder + tail;
  // "file:///" brings the slash of a folder that begins with one.
  if (folder == "/") return "file://" + tail;
  if (folder.starts_with('/')) return "file://" + folder + tail;
  return "file:///" + folder + tail;
}

text::Text ImportFolderInAddresses(std::string_view importFolder) {
  text::Text folder;
  // Stepped by characters: a backslash byte may be the second byte of a GBK character.
  for (std::size_t at = 0; at < importFolder.size();) {
    const std::size_t length = text::CharacterLength(importFolder, at);
    const bool separator = length == 1 && (importFolder[at] == '\\' || importFolder[at] == '/');
    if (!separator)
      folder.append(importFolder.substr(at, length));
    else if (!folder.ends_with('/') || folder == "/")  // "//" begins a network folder
      folder += '/';
    at += length;
  }
  if (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
  return folder;
}

text::Text AddressPart(std::string_view part) {
  // Neither byte can be the second byte of a GBK character, so byte replacements are safe; "%"
  // goes first, or the "%" of "%23" would be written again.
  return text::ReplaceAll(text::ReplaceAll(part, "%", "%25"), "#", "%23");
}

}  // namespace marrowfin::pipeline
