#pragma once
// A small INI file reader and writer with the semantics of the Windows profile functions: values
// are looked up by section and key, both case-insensitive; a write changes one key (adding the
// section or key when missing) and leaves every other line of the file as it was. The file's
// bytes are kept as they are (GBK for every file of this program); lines end in CR LF or LF.
//
// Thread safety: an IniFile is a value; guard a shared one yourself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marrowfin::text {

class IniFile {
 public:
  /// Reads the file; a missing or unreadable file gives an empty IniFile (loaded() is false).
  static IniFile Load(const std::filesystem::path& path);
  /// Parses INI text.
  static IniFile Parse(std::string_view content);

  /// True when Load read a file.
  bool loaded() const { return m_loaded; }
  /// The value of key in section (surrounding blanks removed), or nothing when either is missing.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  /// The value, or fallback when the key is missing.
  std::string Get(std::string_view section, std::string_view key, std::string_view fallback) const;
  /// Sets key in section, adding the section at the end or the key at the section's end.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  /// The file's text as it would be written.
  std::string Text() const;
  /// Writes the whole file in one step (temporary file, then rename); false when it failed.
  bool Save(const std::filesystem::path& path) const;

 private:
  std::vector<std::string> m_lines;  // without line ends
  std::string m_lineEnd = "\r\n";
  bool m_loaded = false;
};

/// Writes bytes to path in one step: a temporary file beside it, then a rename over the target,
/// so that a failed write leaves the previous file whole. False when any step failed.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);
/// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace marrowfin::text
