// Package and picture files under write faults: a full disk, a file-size limit, a process killed
// while it writes, and the temporary files a killed write leaves behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "package/assistant_package.h"
#include "package/package_body.h"
#include "package/taobao_package.h"
#include "support/temp_folder.h"
#include "support/write_faults.h"
#include "text/atomic_file.h"
#include "text/ini_file.h"

namespace marrowfin::package {
namespace {

namespace fs = std::filesystem;
using testing::FolderNames;
using testing::WriteFaultCase;

// A body of count records of about 100 bytes each, field markers included.
void Fill(PackageBody& body, int count, const std::string& tag) {
  // Clearing first means a reused body holds only this call's records. Each record is 3 + tag +
  // digits + 3 + 5 + 80 + 2 bytes. For tag "v2" and i = 10 that is 97 bytes.
  body.Clear();
  for (int i = 0; i < count; ++i) {
    body.Append("|*|" + tag + std::to_string(i) + "|*|,1,2," + std::string(80, 'd') + "\r\n");
  }
}

std::string PictureBytes(int size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // Each byte keeps the low 8 bits of i * 7, so the content changes from byte to byte. For
  // example, byte 40 gives 280, which is stored as 24.
  for (int i = 0; i < size; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(i * 7);
  return bytes;
}

// Pairs a printable name with a write function, so one parameterized test can run each file kind
// under each fault.
struct PackageWriter {
  const char* what;
  // Writes the new file (version 2) or the old one (version 1) to target.
  bool (*write)(const fs::path& target, int version);
};

// gtest uses this overload to show the parameter by its name in failure output rather than as raw
// bytes.
void PrintTo(const PackageWriter& writer, std::ostream* out) { *out << writer.what; }

const PackageWriter kPackageWriters[] = {
    {"TaobaoPackage",
     [](const fs::path& t, int version) {
       PackageBody body;
       // Version 2 gives 400 records of about 100 bytes, roughly 40000 bytes, which clears the
       // 16384 checked below. Version 1 gives only 3 records.
       Fill(body, version == 2 ? 400 : 3, "v" + std::to_string(version));
       return WriteTaobaoPackage(body, t);
     }},
    {"AssistantPackage",
     [](const fs::path& t, int version) {
       PackageBody body;
       Fill(body, version == 2 ? 400 : 3, "v" + std::to_string(version));
       return WriteAssistantPackage(body, t);
     }},
    {"Picture",
     [](const fs::path& t, int version) {
       return WritePictureFile(t, PictureBytes(version == 2 ? 50000 : 300));
     }},
};

class PackageWriteFaultTest
    : public ::testing::TestWithParam<std::tuple<PackageWriter, WriteFaultCase>> {};

TEST_P(PackageWriteFaultTest, TheOldFileStaysWholeAndTheFailureIsReported) {
  const auto& [writer, fault] = GetParam();
  const testing::TempFolder temp("marrowfin-pkgfault");
  const fs::path& folder = temp.path();
  const fs::path target = folder / "aliT1.csv";
  // The new version is written once only to learn its size. The target is then removed, and the
  // size and the old text go to WriteUnderFault.
  ASSERT_TRUE(writer.write(target, 1));
  const std::string old = *text::ReadWholeFile(target);
  ASSERT_TRUE(writer.write(target, 2));
  const auto newSize = static_cast<std::int64_t>(fs::file_size(target));
  ASSERT_GT(newSize, 16384);
  fs::remove(target);

  const testing::FaultedWrite result =
      testing::WriteUnderFault(fault, newSize, folder, target, old,
                               [&](const fs::path& t) { return writer.write(t, 2) ? 0 : 1; });
  if (result.unavailable) GTEST_SKIP() << "no private file system can be mounted here";
  ASSERT_TRUE(result.ran);
  EXPECT_NE(result.result, 0);
  EXPECT_TRUE(result.targetExists);
  // The target must still hold the old text, and the folder must hold no other name, so no
  // temporary file is left.
  EXPECT_EQ(result.target, old);
  EXPECT_EQ(result.names, std::vector<std::string>{"aliT1.csv"});
}

// Every writer is combined with every fault case. The instance name joins both names, for example
// "Picture_" followed by the fault's name.
INSTANTIATE_TEST_SUITE_P(Writers, PackageWriteFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kPackageWriters),
                                            ::testing::ValuesIn(testing::WriteFaultCases())),
                         [](const auto& instance) {
                           return std::string(std::get<0>(instance.param).what) + "_" +
                                  std::get<1>(instance.param).what;
                         });

class PackageCrashTest : public ::testing::Test {
 protected:
  testing::TempFolder m_temp{"marrowfin-pkgcrash"};
  // m_temp is declared before folder, so it is built first and its path already exists when folder
  // copies it.
  const fs::path folder = m_temp.path();
};

// A process killed at a random moment of a package write leaves the old package or the new one.
TEST_F(PackageCrashTest, AKilledWriteLeavesTheOldPackageOrTheNewOne) {
  const fs::path target = folder / "aliT1.csv";
  PackageBody first;
  PackageBody second;
  // The two bodies differ in count and tag, so their texts differ and the check can tell which one
  // survived each kill.
  Fill(first, 3000, "first");
  Fill(second, 2000, "second");
  ASSERT_TRUE(WriteTaobaoPackage(first, target));
  const std::string firstText = *text::ReadWholeFile(target);
  ASSERT_TRUE(WriteTaobaoPackage(second, target));
  const std::string secondText = *text::ReadWholeFile(target);
  ASSERT_TRUE(testing::OldOrNewAfterKilledWrites(
      target, [&](int i) { WriteTaobaoPackage(i % 2 == 0 ? first : second, target); }, firstText,
      secondText));
  // One complete write after the kills must leave only aliT1.csv, so it clears whatever the killed
  // writes left.
  ASSERT_TRUE(WriteTaobaoPackage(first, target));
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"aliT1.csv"});
}

TEST_F(PackageCrashTest, APackageWriteRemovesTheLeftoversOfItsOwnFileOnly) {
  // The temporary names carry the id of a process that has ended, as a killed writer's leftovers
  // would.
  const long ended = testing::EndedProcessId();
  const std::string mine = text::TempFileName("aliT1.csv", ended, 0);
  const std::string other = text::TempFileName("aliT2.csv", ended, 0);
  for (const std::string& name : {mine, other}) {
    ASSERT_TRUE(text::WriteFileAtomically(folder / name, "partial", text::Durability::kUnsynced));
  }
  PackageBody body;
  Fill(body, 2, "r");
  ASSERT_TRUE(WriteTaobaoPackage(body, folder / "aliT1.csv"));
  // Only the leftover named after aliT1.csv is removed. The one for aliT2.csv belongs to another
  // file and stays.
  EXPECT_EQ(FolderNames(folder), (std::vector<std::string>{other, "aliT1.csv"}));
}

}  // namespace
}  // namespace marrowfin::package
