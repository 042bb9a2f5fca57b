#pragma once
// A temporary folder of the running test: created empty, removed with its content at the end.
//
// The name joins a prefix, the process id, the test's name and a number counted in the process,
// so no two folders ever share a name, whichever tests run at the same time. A fixture keeps one as
// a member:
//
//   testing::TempFolder m_temp{"marrowfin-run"};
//   const std::filesystem::path folder = m_temp.path();

#include <filesystem>
#include <string_view>

namespace marrowfin::testing {

class TempFolder {
 public:
  /// Creates the empty folder <system temporary folder>/<prefix>-<pid>-<suite>-<test>-<n> (an
  /// earlier one of that name is removed first); outside a test the test part is left out.
  explicit TempFolder(std::string_view prefix);
  /// Removes the folder and everything in it.
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  /// The folder's path.
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace marrowfin::testing
