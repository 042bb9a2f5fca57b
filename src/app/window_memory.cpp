#include "app/window_memory.h"

#include <system_error>

#include "app/qt_text.h"
#include "text/ini_file.h"

namespace marrowfin::app {
namespace {

constexpr const char* kWindowSection = "window";
constexpr const char* kFoldersSection = "folders";

}  // namespace

std::filesystem::path WindowMemory::FilePath(const std::filesystem::path& programFolder) {
  return programFolder / "options" / "window.ini";
}

WindowMemory WindowMemory::Load(const std::filesystem::path& programFolder) {
  const text::IniFile file = text::IniFile::Load(FilePath(programFolder));
  WindowMemory memory;
  memory.geometry =
      QByteArray::fromBase64(QByteArray::fromStdString(file.Get(kWindowSection, "geometry", "")));
  memory.listFolder = Qs(file.Get(kFoldersSection, "list", ""));
  memory.saveFolder = Qs(file.Get(kFoldersSection, "save", ""));
  return memory;
}

bool WindowMemory::Save(const std::filesystem::path& programFolder) const {
  const std::filesystem::path path = FilePath(programFolder);
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  text::IniFile file = text::IniFile::Load(path);
  file.Set(kWindowSection, "geometry", geometry.toBase64().toStdString());
  file.Set(kFoldersSection, "list", ToGbk(listFolder));
  file.Set(kFoldersSection, "save", ToGbk(saveFolder));
  return file.Save(path);
}

}  // namespace marrowfin::app
