/*
 * Tests the atomic writers of text/atomic_file.h (WriteFileAtomically with bytes or a producer
 * callback, PlaceCopyAtomically, TempFileName, RemoveStaleTempFiles) and IniFile::Save. Each test
 * gets a fresh temporary folder from the fixture, and most end by listing it with FolderNames, so
 * any temporary file a write left behind shows up as an extra name. The fault tests cross four
 * writers with the shared fault table of write_faults.h. Each write runs in a forked child under a
 * file-size limit or on a full tmpfs, and the test checks that the old target survives byte for
 * byte and that the error is reported. Stale temporary files are made by naming them after the id
 * of a process that has already ended and been reaped.
 */
#include "text/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/temp_folder.h"
#include "support/write_faults.h"
#include "text/ini_file.h"

namespace marrowfin::text {
namespace {

namespace fs = std::filesystem;
using testing::EndedProcessId;
using testing::FolderNames;
using testing::WriteFault;
using testing::WriteFaultCase;
using testing::WriteUnderFault;

class AtomicFileTest : public ::testing::Test {
 protected:
  testing::TempFolder m_temp{"marrowfin-atomic"};
  // Declared after m_temp, so the folder exists before its path is copied; reordering these
  // members would read the path of an unconstructed object.
  const fs::path m_dir = m_temp.path();
};

TEST_F(AtomicFileTest, ReplacesTheFileAndLeavesNoTemporaryFile) {
  const fs::path file = m_dir / "package.csv";
  // The explicit length keeps the NUL and the text after it, so this passes only if the writer
  // writes by size rather than up to the first NUL.
  const std::string first("first\0with NUL", 14);
  ASSERT_TRUE(WriteFileAtomically(file, first));
  EXPECT_EQ(ReadWholeFile(file), first);
  ASSERT_TRUE(WriteFileAtomically(file, "second", Durability::kUnsynced));
  EXPECT_EQ(ReadWholeFile(file), "second");
  // An empty content must still replace a non-empty file, leaving it empty rather than untouched.
  ASSERT_TRUE(WriteFileAtomically(file, ""));
  EXPECT_EQ(ReadWholeFile(file), "");
  // The single name shows that none of the three writes left a temporary file.
  EXPECT_EQ(FolderNames(m_dir), std::vector<std::string>{"package.csv"});
}

// A picture shown twice is placed twice from the same source: the second placement finds the
// target a link to it already.
TEST_F(AtomicFileTest, APlacedCopyLeavesNoTemporaryFileWhenPlacedAgain) {
  const fs::path source = m_dir / "source";
  const fs::path target = m_dir / "target.jpg";
  ASSERT_TRUE(WriteFileAtomically(source, "bytes", Durability::kUnsynced));
  ASSERT_TRUE(PlaceCopyAtomically(source, target));
  ASSERT_TRUE(PlaceCopyAtomically(source, target));
  EXPECT_EQ(ReadWholeFile(target), "bytes");
  // Exactly two names: neither placement left a temporary file.
  EXPECT_EQ(FolderNames(m_dir), (std::vector<std::string>{"source", "target.jpg"}));
}

TEST_F(AtomicFileTest, WhatTheProducerWritesBecomesTheFile) {
  const fs::path file = m_dir / "book.xls";
  // The producer writes "....tail", seeks to the start and overwrites the four dots, so the result
  // "headtail" needs a seekable stream that keeps what was written after the seek.
  ASSERT_TRUE(WriteFileAtomically(file, [](std::FILE* stream) {
    // Producers may seek back, as a compound-file writer does for its header.
    return std::fputs("....tail", stream) >= 0 && std::fseek(stream, 0, SEEK_SET) == 0 &&
           std::fputs("head", stream) >= 0;
  }));
  EXPECT_EQ(ReadWholeFile(file), "headtail");
}

TEST_F(AtomicFileTest, AnExistingFileKeepsItsPermissions) {
  const fs::path file = m_dir / "list.txt";
  ASSERT_TRUE(WriteFileAtomically(file, "old"));
  // The second write must carry this mode over to the replacement file.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  ASSERT_TRUE(WriteFileAtomically(file, "new"));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The 07777 mask drops the file-type bits and compares only permission and special bits.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// Failures that need no fault injection: each leaves the target as it was, reports an errno and
// leaves no temporary file.
TEST_F(AtomicFileTest, FailuresAreReportedAndChangeNothing) {
  fs::create_directories(m_dir / "folder");
  // The result is not asserted, but every case below checks that kept.txt still reads "kept"
  // afterwards.
  WriteFileAtomically(m_dir / "kept.txt", "kept");
  struct Case {
    const char* what;
    fs::path target;
    FileProducer produce;
    int error;
  };
  // Each case must fail with its errno and leave the folder exactly as set up: the directory,
  // kept.txt with its old content, and no other name.
  const Case cases[] = {
      {"missing folder", m_dir / "no-such-folder" / "x.ini", [](std::FILE*) { return true; },
       ENOENT},
      // The rename cannot replace a folder; the folder and the temporary file's removal show it.
      {"folder in the way", m_dir / "folder", [](std::FILE*) { return true; }, EISDIR},
      {"empty path", fs::path(), [](std::FILE*) { return true; }, EINVAL},
      {"producer fails without an errno", m_dir / "kept.txt",
       [](std::FILE* stream) {
         // The bytes written before the failure must not reach kept.txt.
         std::fputs("half", stream);
         // With errno cleared, the writer has nothing to pass on and must report EIO, as the case
         // expects.
         errno = 0;
         return false;
       },
       EIO},
      {"producer fails with an errno", m_dir / "kept.txt",
       [](std::FILE*) {
         // This errno is expected back unchanged as the outcome's error.
         errno = ENOSPC;
         return false;
       },
       ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(WriteFileAtomically(c.target, c.produce).error, c.error);
    EXPECT_TRUE(fs::is_directory(m_dir / "folder"));
    EXPECT_EQ(ReadWholeFile(m_dir / "kept.txt"), "kept");
    EXPECT_EQ(FolderNames(m_dir), (std::vector<std::string>{"folder", "kept.txt"}));
  }
}

// A link is followed: the file it leads to gets the new content in one step, keeping its
// permissions, and the link stays. What is no regular file, or a link to such, is refused and
// stays as it was; nothing is left behind.
TEST_F(AtomicFileTest, ALinkIsFollowedAndWhatIsNoFileIsNeverReplaced) {
  const fs::path real = m_dir / "elsewhere" / "real.csv";
  const fs::path source = m_dir / "elsewhere" / "source";
  fs::create_directories(m_dir / "folder");
  fs::create_directories(m_dir / "elsewhere");
  ASSERT_TRUE(WriteFileAtomically(real, "old"));
  ASSERT_TRUE(WriteFileAtomically(source, "placed"));
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
  // A relative link is resolved from the folder it sits in, so this one leads into elsewhere.
  fs::create_symlink("elsewhere/real.csv", m_dir / "relative.csv");
  fs::create_symlink(real, m_dir / "absolute.csv");
  // A link to a link, which must be followed to its end.
  fs::create_symlink("relative.csv", m_dir / "chain.csv");
  // The link leads to a file that does not exist yet; a write through it is expected to create
  // elsewhere/new.csv.
  fs::create_symlink("elsewhere/new.csv", m_dir / "dangling.csv");
  fs::create_symlink("fifo", m_dir / "to-fifo");
  fs::create_symlink("folder", m_dir / "to-folder");
  fs::create_symlink("/dev/null", m_dir / "to-device");
  // Two links that lead to each other can never be resolved, so writes through them must fail with
  // ELOOP.
  fs::create_symlink("loop-b", m_dir / "loop-a");
  fs::create_symlink("loop-a", m_dir / "loop-b");
  // Taken before any write; new.csv is made inside elsewhere, so the top folder's names must never
  // change.
  const std::vector<std::string> names = FolderNames(m_dir);

  const struct {
    const char* target;
    int error;
    const char* written;  // the file that gets the content, relative to the folder
  } cases[] = {
      {"relative.csv", 0, "elsewhere/real.csv"},
      {"absolute.csv", 0, "elsewhere/real.csv"},
      {"chain.csv", 0, "elsewhere/real.csv"},
      {"dangling.csv", 0, "elsewhere/new.csv"},
      {"fifo", EINVAL, nullptr},
      {"to-fifo", EINVAL, nullptr},
      {"to-device", EINVAL, nullptr},
      {"folder", EISDIR, nullptr},
      {"to-folder", EISDIR, nullptr},
      {"loop-a", ELOOP, nullptr},
  };
  // Each case runs twice, written first and then placed from source. After the first pass
  // dangling.csv already leads to an existing file, and the second pass overwrites that file with
  // "placed".
  for (const bool placed : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.target) + (placed ? " placed" : " written"));
      const fs::path target = m_dir / c.target;
      // Including the target's name makes each written content distinct, so the three links that
      // all reach real.csv show that the latest write landed.
      const std::string content = placed ? "placed" : std::string("new ") + c.target;
      const WriteOutcome outcome =
          placed ? PlaceCopyAtomically(source, target) : WriteFileAtomically(target, content);
      EXPECT_EQ(outcome.error, c.error);
      if (c.written != nullptr) {
        EXPECT_EQ(ReadWholeFile(m_dir / c.written), content);
      }
      // No link was replaced by a regular file and no temporary file was left in the top folder.
      EXPECT_EQ(FolderNames(m_dir), names);
      // A placed copy shares its source's permissions; a written file keeps the target's.
      struct stat info {};
      // Runs after every successful written case, including dangling.csv, which does not touch
      // real.csv; if stat fails, the check is skipped.
      if (!placed && c.error == 0 && ::stat(real.c_str(), &info) == 0) {
        EXPECT_EQ(info.st_mode & 07777, 0600u);
      }
    }
  }
  // After both passes every link is still a link: writes went through them, never over them.
  for (const char* link : {"relative.csv", "absolute.csv", "chain.csv", "dangling.csv", "to-fifo",
                           "to-folder", "to-device"})
    EXPECT_TRUE(fs::is_symlink(m_dir / link)) << link;
  EXPECT_TRUE(fs::is_fifo(m_dir / "fifo"));
  // The write refused through to-device must not have replaced the device itself.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_empty(m_dir / "folder"));
  // new.csv exists only because of the dangling link, and no temporary file was left beside the
  // real files.
  EXPECT_EQ(FolderNames(m_dir / "elsewhere"),
            (std::vector<std::string>{"new.csv", "real.csv", "source"}));
}

// ---- Stale temporary files of killed writes ----

TEST_F(AtomicFileTest, OnlyTemporaryFilesOfEndedProcessesAreRemoved) {
  // A reaped child's id, so temporary files named after it count as belonging to an ended process.
  const long ended = EndedProcessId();
  const long running = ::getpid();
  struct Case {
    std::string name;
    bool stale;
  };
  // TempFileName gives the form the cleaner recognises, and each hand-written name is a near miss
  // of that form that must be kept. The stale ones are the four with the ended id; the same form
  // with a running id, or with init's id, stays.
  const std::vector<Case> cases = {
      {TempFileName("aliT1.csv", ended, 0), true},
      {TempFileName("aliT1.csv", ended, 17), true},
      {TempFileName("list.txt", ended, 3), true},
      {TempFileName("a.tmp-1-1", ended, 3), true},  // a target whose own name looks temporary
      {TempFileName("aliT1.csv", running, 0), false},
      {TempFileName("aliT1.csv", 1, 0), false},  // init runs for ever
      {"aliT1.csv", false},
      {"aliT1.csv.tmp-" + std::to_string(ended) + "-0", false},  // not hidden: not ours
      {".aliT1.csv.tmp-" + std::to_string(ended), false},
      {".aliT1.csv.tmp-" + std::to_string(ended) + "-", false},
      {".aliT1.csv.tmp-x" + std::to_string(ended) + "-1", false},
      {".aliT1.csv.tmp--" + std::to_string(ended) + "-1", false},
      {".aliT1.csv.tmp-0-1", false},
      {".aliT1.csv.tmp-99999999999999999999-1", false},
      {"..tmp-" + std::to_string(ended) + "-1", false},  // no target name
  };
  // Unsynced, because a synced write first removes its own target's leftovers (as a later test
  // expects), so writing aliT1.csv this way would clear the stale cases written before it.
  for (const Case& c : cases) WriteFileAtomically(m_dir / c.name, "x", Durability::kUnsynced);
  // A folder with a stale-looking name is not a file of a write.
  fs::create_directory(m_dir / TempFileName("dir", ended, 0));

  // Sorted below so it can be compared with FolderNames, which sorts too.
  std::vector<std::string> kept = {TempFileName("dir", ended, 0)};
  int stale = 0;
  for (const Case& c : cases) {
    if (c.stale) {
      ++stale;
    } else {
      kept.push_back(c.name);
    }
  }
  std::sort(kept.begin(), kept.end());
  // The return value is the number of files removed, here four.
  EXPECT_EQ(RemoveStaleTempFiles(m_dir), stale);
  EXPECT_EQ(FolderNames(m_dir), kept);
}

TEST_F(AtomicFileTest, CleaningCanBeLimitedToOneTargetOrReachIntoSubfolders) {
  const long ended = EndedProcessId();
  const std::string mine = TempFileName("aliT1.csv", ended, 1);
  const std::string other = TempFileName("other.csv", ended, 1);
  const std::string picture = TempFileName("0123abcd.jpg", ended, 1);
  fs::create_directory(m_dir / "title");
  for (const fs::path& file : {m_dir / mine, m_dir / other, m_dir / "title" / picture}) {
    ASSERT_TRUE(WriteFileAtomically(file, "x", Durability::kUnsynced));
  }

  // With a target name given, only that target's leftovers go and other.csv's stays.
  EXPECT_EQ(RemoveStaleTempFiles(m_dir, "aliT1.csv"), 1);
  EXPECT_EQ(FolderNames(m_dir), (std::vector<std::string>{other, "title"}));
  // Without a target name every target counts, but only in the top folder: the picture in title
  // survives.
  EXPECT_EQ(RemoveStaleTempFiles(m_dir), 1);
  EXPECT_EQ(FolderNames(m_dir / "title"), std::vector<std::string>{picture});
  // An empty target name with kWithSubfolders reaches into title.
  EXPECT_EQ(RemoveStaleTempFiles(m_dir, {}, FolderScope::kWithSubfolders), 1);
  EXPECT_TRUE(FolderNames(m_dir / "title").empty());
  // A missing folder yields zero removals rather than a failure.
  EXPECT_EQ(RemoveStaleTempFiles(m_dir / "absent"), 0);
}

TEST_F(AtomicFileTest, ASyncedWriteFirstRemovesTheLeftoversOfItsOwnTarget) {
  const long ended = EndedProcessId();
  const std::string mine = TempFileName("options.ini", ended, 4);
  const std::string other = TempFileName("other.ini", ended, 4);
  const std::string picture = TempFileName("p.tbi", ended, 4);
  for (const std::string& name : {mine, other, picture}) {
    ASSERT_TRUE(WriteFileAtomically(m_dir / name, "x", Durability::kUnsynced));
  }
  // Pictures are many: their writes leave the folder's cleaning to the run.
  ASSERT_TRUE(WriteFileAtomically(m_dir / "p.tbi", "picture", Durability::kUnsynced));
  EXPECT_EQ(FolderNames(m_dir), (std::vector<std::string>{mine, other, picture, "p.tbi"}));
  // Save of options.ini removes only options.ini's leftover; the other two stale files remain.
  ASSERT_TRUE(IniFile::Parse("[a]\r\nb=1\r\n").Save(m_dir / "options.ini"));
  EXPECT_EQ(FolderNames(m_dir), (std::vector<std::string>{other, picture, "options.ini", "p.tbi"}));
}

// ---- Injected write faults: the old file stays byte for byte, the failure is reported ----

struct FaultWriter {
  const char* what;
  // Writes the new content to target: 0 on success, else the reported failure.
  int (*write)(const fs::path& target);
  // True when the writer reports the errno itself, not only that it failed.
  bool reportsErrno;
};

// Built once and at least 40000 bytes long, larger than the largest room in the fault table, so
// every case cuts the write short.
const std::string& NewBytes() {
  static const std::string bytes = [] {
    std::string s;
    for (int i = 0; s.size() < 40000; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
  }();
  return bytes;
}

IniFile NewIni() {
  IniFile ini = IniFile::Parse("[Options]\r\nMode=1\r\n");
  // The 30000-byte value pushes the saved file past 16384 bytes, which the fault test asserts.
  ini.Set("Options", "Long", std::string(30000, 'v'));
  return ini;
}

void PrintTo(const FaultWriter& writer, std::ostream* out) { *out << writer.what; }

// IniSave only returns a bool, mapped to -1, so its errno cannot be compared and reportsErrno is
// false.
const FaultWriter kFaultWriters[] = {
    {"Bytes", [](const fs::path& t) { return WriteFileAtomically(t, NewBytes()).error; }, true},
    {"Producer",
     [](const fs::path& t) {
       return WriteFileAtomically(t,
                                  [](std::FILE* stream) {
                                    // Writes one character at a time and returns false at the
                                    // first fputc that fails.
                                    for (char c : NewBytes()) {
                                      if (std::fputc(c, stream) == EOF) return false;
                                    }
                                    return true;
                                  })
           .error;
     },
     true},
    {"Unsynced",
     [](const fs::path& t) {
       return WriteFileAtomically(t, NewBytes(), Durability::kUnsynced).error;
     },
     true},
    {"IniSave", [](const fs::path& t) { return NewIni().Save(t) ? 0 : -1; }, false},
};

class AtomicWriteFaultTest
    : public ::testing::TestWithParam<std::tuple<FaultWriter, WriteFaultCase>> {};

TEST_P(AtomicWriteFaultTest, TheOldFileStaysWholeAndTheFailureIsReported) {
  const auto& [writer, fault] = GetParam();
  const testing::TempFolder temp("marrowfin-atomic-fault");
  const fs::path& folder = temp.path();
  const fs::path target = folder / "target";
  const std::string old = "[Options]\r\nMode=3\r\n";
  // The size the write reaches when nothing fails.
  ASSERT_EQ(writer.write(target), 0);
  const auto newSize = static_cast<std::int64_t>(fs::file_size(target));
  ASSERT_GT(newSize, 16384);
  // WriteUnderFault needs the folder to exist and be empty.
  fs::remove(target);

  const testing::FaultedWrite result =
      WriteUnderFault(fault, newSize, folder, target, old,
                      [&writer](const fs::path& t) { return writer.write(t); });
  // Only the disk-full cases need a mount namespace; where none is permitted they are skipped, not
  // failed.
  if (result.unavailable) GTEST_SKIP() << "no private file system can be mounted here";
  ASSERT_TRUE(result.ran);
  EXPECT_NE(result.result, 0);
  if (writer.reportsErrno) {
    // A file-size limit yields EFBIG and a full tmpfs yields ENOSPC.
    EXPECT_EQ(result.result, fault.fault == WriteFault::kDiskFull ? ENOSPC : EFBIG);
  }
  EXPECT_TRUE(result.targetExists);
  EXPECT_EQ(result.target, old);
  // The child leaves the filler out of its listing, so only the target may remain: no temporary
  // file.
  EXPECT_EQ(result.names, std::vector<std::string>{"target"});
}

INSTANTIATE_TEST_SUITE_P(Writers, AtomicWriteFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kFaultWriters),
                                            ::testing::ValuesIn(testing::WriteFaultCases())),
                         [](const auto& instance) {
                           // Gives names like Bytes_DiskFull; the parts are plain identifiers, as
                           // gtest requires of parameter names.
                           return std::string(std::get<0>(instance.param).what) + "_" +
                                  std::get<1>(instance.param).what;
                         });

}  // namespace
}  // namespace marrowfin::text
