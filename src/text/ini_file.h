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
  /// Writes the whole file in one step (WriteFileAtomically, synced); false when it failed, the
  /// previous file then being left whole.
  bool Save(const std::filesystem::path& path) const;

 private:
  std::vector<std::string> m_lines;  // without line ends
  std::string m_lineEnd = "\r\n";
  bool m_loaded = false;
};

/// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

enum class BoundedReadStatus {
  kRead,
  kCannotRead,  ///< missing, no permission, or a read error
  kNotAFile,    ///< a folder, a device, a pipe: nothing a person keeps settings in
  kTooLarge,    ///< more than the limit (also when the file grew while it was read)
};
struct BoundedRead {
  BoundedReadStatus status = BoundedReadStatus::kCannotRead;
  std::string content;  ///< the file's bytes when status is kRead, else empty
};
/// The bytes of the regular file at path when it holds at most limit bytes; never reads more than
/// limit + 1 bytes, so that a device such as /dev/zero or an endless file cannot hold it up.
BoundedRead ReadRegularFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace marrowfin::text
