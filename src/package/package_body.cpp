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
  m_spooled = 0;
  m_records.clear();
  m_ok = true;
}

bool PackageBody::Spool(std::string_view finalRecord, Extent& extent) {
  if (!m_ok) return false;
  if (m_spooled == 0 && m_spool == nullptr) m_spool = std::tmpfile();
  if (m_spool != nullptr) {
    if (std::fwrite(finalRecord.data(), 1, finalRecord.size(), m_spool) != finalRecord.size()) {
      m_ok = false;
      return false;
    }
  } else {
    m_memory += finalRecord;
  }
  extent = {m_spooled, finalRecord.size()};
  m_spooled += finalRecord.size();
  return true;
}

bool PackageBody::Append(std::string_view recordWithMarkers) {
  return AppendFinal(text::ReplaceAll(recordWithMarkers, kFieldMarker, "\""));
}

bool PackageBody::AppendFinal(std::string_view finalRecord) {
  Extent extent;
  if (!Spool(finalRecord, extent)) return false;
  m_records.push_back(extent);
  return true;
}

bool PackageBody::Replace(int index, std::string_view recordWithMarkers) {
  if (index < 0 || index >= RecordCount()) return false;
  return Spool(text::ReplaceAll(recordWithMarkers, kFieldMarker, "\""),
               m_records[static_cast<std::size_t>(index)]);
}

bool PackageBody::ReadSpooled(const Extent& extent, std::string& record) const {
  record.resize(extent.size);
  const int fd = ::fileno(m_spool);
  std::size_t done = 0;
  while (done < record.size()) {
    const ssize_t got = ::pread(fd, record.data() + done, record.size() - done,
                                static_cast<off_t>(extent.start + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool PackageBody::ForEachRecord(const std::function<bool(std::string_view)>& sink) const {
  if (!m_ok) return false;
  if (m_spool == nullptr) {
    for (const Extent& extent : m_records) {
      if (!sink(std::string_view(m_memory).substr(extent.start, extent.size))) return false;
    }
    return true;
  }
  if (std::fflush(m_spool) != 0) return false;
  std::string record;
  for (const Extent& extent : m_records) {
    if (!ReadSpooled(extent, record) || !sink(record)) return false;
  }
  return true;
}

bool PackageBody::ReadRecord(int index, std::string& record) const {
  if (!m_ok || index < 0 || index >= RecordCount()) return false;
  const Extent& extent = m_records[static_cast<std::size_t>(index)];
  if (m_spool == nullptr) {
    record.assign(m_memory, extent.start, extent.size);
    return true;
  }
  return std::fflush(m_spool) == 0 && ReadSpooled(extent, record);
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
