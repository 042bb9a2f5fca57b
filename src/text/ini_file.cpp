#include "text/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "text/atomic_file.h"
#include "text/text.h"

namespace marrowfin::text {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Names compare with ASCII letters folded; the second byte of a two-byte GBK character is
// compared exactly, so that two different Chinese names never compare equal.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (IsLeadByte(x)) {
      if (x != y) return false;
      if (i + 1 < a.size()) {
        if (a[i + 1] != b[i + 1]) return false;
        ++i;
      }
      continue;
    }
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x | 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y | 0x20);
    if (x != y) return false;
  }
  return true;
}

// The section name of a "[name]" line, or nothing for any other line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  t.remove_prefix(1);
  size_t close = t.find(']');
  if (close != std::string_view::npos) t = t.substr(0, close);
  return TrimBlanks(t);
}

// The key of a "key=value" line, or nothing for blank lines, comments and lines without "=".
std::optional<std::string_view> KeyOf(std::string_view line) {
  std::string_view t = TrimBlanks(line);
  if (t.empty() || t.front() == ';') return std::nullopt;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return TrimBlanks(t.substr(0, eq));
}

std::string ValueOf(std::string_view line) {
  std::string_view v = TrimBlanks(line.substr(line.find('=') + 1));
  // The profile functions drop one pair of enclosing quotes.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

}  // namespace

IniFile IniFile::Load(const std::filesystem::path& path) {
  std::optional<std::string> content = ReadWholeFile(path);
  if (!content) return IniFile();
  IniFile file = Parse(*content);
  file.m_loaded = true;
  return file;
}

IniFile IniFile::Parse(std::string_view content) {
  IniFile file;
  if (content.find("\r\n") == std::string_view::npos &&
      content.find('\n') != std::string_view::npos) {
    file.m_lineEnd = "\n";
  }
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    std::string_view line =
        content.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    file.m_lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return file;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  bool inSection = false;
  for (const std::string& line : m_lines) {
    if (std::optional<std::string_view> name = SectionOf(line)) {
      // The first section of that name is the one the profile functions read.
      if (inSection) return std::nullopt;
      inSection = EqualsIgnoreCase(*name, section);
      continue;
    }
    if (!inSection) continue;
    std::optional<std::string_view> lineKey = KeyOf(line);
    if (lineKey && EqualsIgnoreCase(*lineKey, key)) return ValueOf(line);
  }
  return std::nullopt;
}

std::string IniFile::Get(std::string_view section, std::string_view key,
                         std::string_view fallback) const {
  std::optional<std::string> value = Get(section, key);
  return value ? *value : std::string(fallback);
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string newLine = std::string(key) + "=" + std::string(value);
  size_t header = m_lines.size();
  for (size_t i = 0; i < m_lines.size(); ++i) {
    std::optional<std::string_view> name = SectionOf(m_lines[i]);
    if (name && EqualsIgnoreCase(*name, section)) {
      header = i;
      break;
    }
  }
  if (header == m_lines.size()) {
    m_lines.push_back("[" + std::string(section) + "]");
    m_lines.push_back(std::move(newLine));
    return;
  }
  size_t lastContent = header;
  for (size_t i = header + 1; i < m_lines.size() && !SectionOf(m_lines[i]); ++i) {
    std::optional<std::string_view> lineKey = KeyOf(m_lines[i]);
    if (lineKey && EqualsIgnoreCase(*lineKey, key)) {
      // Keep the key as the file spells it; only the value changes.
      m_lines[i] = std::string(*lineKey) + "=" + std::string(value);
      return;
    }
    if (!TrimBlanks(m_lines[i]).empty()) lastContent = i;
  }
  // New keys go after the section's last line, before the blank lines that separate it from
  // the next section.
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(lastContent) + 1,
                 std::move(newLine));
}

std::string IniFile::Text() const {
  std::string out;
  for (const std::string& line : m_lines) {
    out += line;
    out += m_lineEnd;
  }
  return out;
}

bool IniFile::Save(const std::filesystem::path& path) const {
  return WriteFileAtomically(path, Text()).ok();
}

namespace {

// Reads fd to its end, or until more than limit bytes came; false on a read error.
bool ReadUpTo(int fd, std::size_t limit, std::string& content) {
  char buffer[65536];
  while (content.size() <= limit) {
    const std::size_t wanted = std::min(sizeof buffer, limit - content.size() + 1);
    const ssize_t n = read(fd, buffer, wanted);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    return std::nullopt;
  }
  std::string content;
  if (S_ISREG(info.st_mode)) content.reserve(static_cast<size_t>(info.st_size));
  const bool read = ReadUpTo(fd, std::string().max_size() - 1, content);
  close(fd);
  if (!read) return std::nullopt;
  return content;
}

BoundedRead ReadRegularFile(const std::filesystem::path& path, std::size_t limit) {
  // Non-blocking, so that opening a pipe without a writer does not wait for one.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  BoundedRead result;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    result.status = BoundedReadStatus::kCannotRead;
  } else if (!S_ISREG(info.st_mode)) {
    result.status = BoundedReadStatus::kNotAFile;
  } else if (static_cast<std::uintmax_t>(info.st_size) > limit) {
    result.status = BoundedReadStatus::kTooLarge;
  } else if (!ReadUpTo(fd, limit, result.content)) {
    result.status = BoundedReadStatus::kCannotRead;
  } else {
    result.status =
        result.content.size() > limit ? BoundedReadStatus::kTooLarge : BoundedReadStatus::kRead;
  }
  close(fd);
  if (result.status != BoundedReadStatus::kRead) result.content.clear();
  return result;
}

}  // namespace marrowfin::text
