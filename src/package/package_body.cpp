#include "package/package_body.h"

#include <unistd.h>

#include <cerrno>

#include "text/atomic_file.h"
#include "text/text.h"

namespace marrowfin::package {

PackageBody::PackageBody() = default;

PackageBody::~PackageBody() {
  if (m_spool != nullptr) std::fclose(m_spool);
}

void PackageBody::Clear() {
  if (m_spool != nullptr) std::fclose(m_spool);
  m_spool = nullptr;
  m_memory.clear();
  m_memory.shrink_to_fit();
  m_ends.clear();
  m_ok = true;
}

bool PackageBody::Append(std::string_view recordWithMarkers) {
  if (!m_ok) return false;
  const std::string record = text::ReplaceAll(recordWithMarkers, kFieldMarker, "\"");
  const std::uint64_t start = m_ends.empty() ? 0 : m_ends.back();
  if (m_ends.empty() && m_spool == nullptr) m_spool = std::tmpfile();
  if (m_spool != nullptr) {
    if (std::fwrite(record.data(), 1, record.size(), m_spool) != record.size()) {
      m_ok = false;
      return false;
    }
  } else {
    m_memory += record;
  }
  m_ends.push_back(start + record.size());
  return true;
}

bool PackageBody::ForEachRecord(const std::function<bool(std::string_view)>& sink) const {
  if (!m_ok) return false;
  if (m_spool == nullptr) {
    std::uint64_t start = 0;
    for (const std::uint64_t end : m_ends) {
      if (!sink(std::string_view(m_memory).substr(start, end - start))) return false;
      start = end;
    }
    return true;
  }
  if (std::fflush(m_spool) != 0) return false;
  std::string record;
  std::uint64_t start = 0;
  const int fd = ::fileno(m_spool);
  for (const std::uint64_t end : m_ends) {
    record.resize(end - start);
    std::size_t done = 0;
    while (done < record.size()) {
      const ssize_t got =
          ::pread(fd, record.data() + done, record.size() - done, static_cast<off_t>(start + done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    if (!sink(record)) return false;
    start = end;
  }
  return true;
}

std::string PackageBody::ToString() const {
  std::string all;
  ForEachRecord([&all](std::string_view record) {
    all += record;
    return true;
  });
  return all;
}

bool WritePackageFile(const std::filesystem::path& path, std::string_view header,
                      const PackageBody& body,
                      const std::function<std::string(std::string_view)>& transform,
                      std::string_view trailer) {
  if (!body.ok()) return false;
  auto put = [](std::FILE* file, std::string_view bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  };
  const auto writeAll = [&](std::FILE* file) {
    return put(file, header) && body.ForEachRecord([&](std::string_view record) {
      return transform ? put(file, transform(record)) : put(file, record);
    }) && put(file, trailer);
  };
  return text::WriteFileAtomically(path, writeAll).ok();
}

bool WritePictureFile(const std::filesystem::path& path, std::string_view bytes) {
  return text::WriteFileAtomically(path, bytes, text::Durability::kUnsynced).ok();
}

}  // namespace marrowfin::package
