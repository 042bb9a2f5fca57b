#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

namespace marrowfin::testing {
namespace {

// The running test's "<suite>-<test>", with the "/" of parameterised names made "_" so that
// the name stays one folder; empty outside a test. No "." either: a package path without any
// "." means something of its own (it gets ".csv"), so the folders must not hold one.
std::string TestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return {};
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

}  // namespace

TempFolder::TempFolder(std::string_view prefix) {
  std::string name = std::string(prefix) + "-" + std::to_string(::getpid());
  const std::string test = TestName();
  if (!test.empty()) name += "-" + test;
  static std::atomic<int> made{0};
  name += "-" + std::to_string(++made);
  m_path = std::filesystem::temp_directory_path() / name;
  std::error_code error;
  std::filesystem::remove_all(m_path, error);
  std::filesystem::create_directories(m_path, error);
  EXPECT_FALSE(error) << "cannot create " << m_path << ": " << error.message();
}

TempFolder::~TempFolder() {
  std::error_code error;
  std::filesystem::remove_all(m_path, error);
}

}  // namespace marrowfin::testing
