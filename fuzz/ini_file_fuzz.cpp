// Reads arbitrary bytes as an INI file, then changes one key: "file \x1E section \x1F key \x1F
// value" (without the \x1E part nothing is changed).
// Checked, for every key the file holds (and the changed one): its value is the same after the
// file's text is read again; a change leaves every other key as it was; a plain key set to a
// plain value reads back as that value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "split_on.h"
#include "text/ini_file.h"

namespace {

using marrowfin::text::IniFile;

struct Key {
  std::string section;
  std::string key;
};

void Check(bool condition) {
  if (!condition) std::abort();
}

using marrowfin::fuzzing::SplitOn;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// ASCII letters folded, every other byte as it is: equal names are equal here too (and some
// that are not, which only makes the checks below skip a key).
bool SameFolded(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The section and key of every "key=value" line under a "[section]" line, read plainly; the
// checks hold for any names, these are only the ones worth asking for.
std::vector<Key> KeysOf(std::string_view content) {
  std::vector<Key> keys;
  std::optional<std::string> section;
  for (std::string_view line : SplitOn(content, '\n')) {
    line = Trimmed(line);
    if (line.starts_with('[')) {
      std::string_view name = line.substr(1);
      name = Trimmed(name.substr(0, name.find(']')));
      section = std::string(name);
    } else if (section && !line.starts_with(';') && line.find('=') != std::string_view::npos) {
      keys.push_back({*section, std::string(Trimmed(line.substr(0, line.find('='))))});
    }
  }
  return keys;
}

std::vector<std::optional<std::string>> Values(const IniFile& file, const std::vector<Key>& keys) {
  std::vector<std::optional<std::string>> values;
  for (const Key& key : keys) values.push_back(file.Get(key.section, key.key));
  return values;
}

// A name that reads back as itself from a "[name]" line or a "name=" line.
bool PlainName(std::string_view name, bool isKey) {
  if (name != Trimmed(name) || name.find('\n') != std::string_view::npos) return false;
  if (!isKey) return name.find(']') == std::string_view::npos;
  return name.find('=') == std::string_view::npos && !name.starts_with('[') &&
         !name.starts_with(';');
}

// A value that reads back as itself: no surrounding blanks or enclosing quotes, one line.
bool PlainValue(std::string_view value) {
  if (value != Trimmed(value) || value.find('\n') != std::string_view::npos) return false;
  return value.size() < 2 || (value.front() != '"' && value.front() != '\'') ||
         value.back() != value.front();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = SplitOn(input, '\x1E');
  IniFile file = IniFile::Parse(parts[0]);
  std::vector<Key> keys = KeysOf(parts[0]);
  const std::vector<std::optional<std::string>> before = Values(file, keys);
  Check(Values(IniFile::Parse(file.Text()), keys) == before);
  if (parts.size() < 2) return 0;

  std::vector<std::string_view> change = SplitOn(parts[1], '\x1F');
  change.resize(3);
  const Key changed{std::string(change[0]), std::string(change[1])};
  const std::string_view value = change[2];
  file.Set(changed.section, changed.key, value);
  // A line break in a name or value makes lines of its own; nothing is promised then.
  if (parts[1].find('\n') != std::string_view::npos) return 0;

  keys.push_back(changed);
  const std::vector<std::optional<std::string>> after = Values(file, keys);
  Check(Values(IniFile::Parse(file.Text()), keys) == after);
  if (!PlainName(changed.section, false) || !PlainName(changed.key, true)) return 0;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    if (SameFolded(keys[i].section, changed.section) && SameFolded(keys[i].key, changed.key)) {
      continue;
    }
    Check(after[i] == before[i]);
  }
  if (PlainValue(value)) Check(after.back() == std::string(value));
  return 0;
}
