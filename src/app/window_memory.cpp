/*
 * Reads and writes the remembered window state as an INI file: the geometry as Base64 under
 * "window", the list and save folders under "folders", and the last run's summary under "lastRun".
 * Load and Save both locate the file through FilePath. The last run's keys come from one list used
 * in both directions, with texts stored in GBK.
 */
#include "app/window_memory.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>

#include "app/qt_text.h"
#include "text/ini_file.h"

namespace marrowfin::app {
namespace {

constexpr const char* kWindowSection = "window";
constexpr const char* kFoldersSection = "folders";
constexpr const char* kLastRunSection = "lastRun";

// Each value of the last run's summary with its key: one list for reading and writing them.
template <typename Summary, typename Visit>
void ForEachLastRunValue(Summary& run, Visit&& visit) {
  // Summary may be const or not, so the same key order serves both SaveLastRun and LoadLastRun,
  // and a key cannot be added to one side only.
  visit("total", run.totalItems);
  visit("succeeded", run.succeededItems);
  visit("failed", run.failedItems);
  visit("written", run.packageWritten);
  visit("package", run.packagePath);
  visit("mergedRecords", run.mergedPackageRecords);
  visit("lackingMainPictures", run.lackingMainPictures);
  visit("descriptionDownloaded", run.descriptionPictures.downloaded);
  visit("descriptionKeptRemote", run.descriptionPictures.keptRemote);
  visit("descriptionDeleted", run.descriptionPictures.deleted);
  visit("failedList", run.failedListPath);
  visit("report", run.reportPath);
}

std::optional<RunSummary> LoadLastRun(const text::IniFile& file) {
  // An empty or absent package key means no last run is stored, and the other keys are then not
  // read.
  if (file.Get(kLastRunSection, "package", "").empty()) return std::nullopt;
  RunSummary run;
  ForEachLastRunValue(run, [&](const char* key, auto& value) {
    const std::string stored = file.Get(kLastRunSection, key, "");
    using Value = std::decay_t<decltype(value)>;
    // Each value is converted by its type: text back from GBK, a bool true only for "1", and
    // numbers by atoi, which gives 0 for missing or non-numeric text.
    if constexpr (std::is_same_v<Value, QString>)
      value = Qs(stored);
    else if constexpr (std::is_same_v<Value, bool>)
      value = stored == "1";
    else
      value = std::atoi(stored.c_str());
  });
  return run;
}

void SaveLastRun(const RunSummary& run, text::IniFile& file) {
  ForEachLastRunValue(run, [&](const char* key, const auto& value) {
    using Value = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<Value, QString>)
      file.Set(kLastRunSection, key, ToGbk(value));
    else if constexpr (std::is_same_v<Value, bool>)
      file.Set(kLastRunSection, key, value ? "1" : "0");
    else
      file.Set(kLastRunSection, key, std::to_string(value));
  });
}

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
  memory.lastRun = LoadLastRun(file);
  return memory;
}

bool WindowMemory::Save(const std::filesystem::path& programFolder) const {
  const std::filesystem::path path = FilePath(programFolder);
  std::error_code error;
  // A failure to create the folder is not reported here; it surfaces as file.Save returning false.
  std::filesystem::create_directories(path.parent_path(), error);
  text::IniFile file = text::IniFile::Load(path);
  file.Set(kWindowSection, "geometry", geometry.toBase64().toStdString());
  file.Set(kFoldersSection, "list", ToGbk(listFolder));
  file.Set(kFoldersSection, "save", ToGbk(saveFolder));
  // With no last run, this call sets no lastRun key at all.
  if (lastRun) SaveLastRun(*lastRun, file);
  return file.Save(path);
}

}  // namespace marrowfin::app
