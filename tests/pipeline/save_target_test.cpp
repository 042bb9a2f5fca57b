#include "pipeline/save_target.h"

#include <gtest/gtest.h>

namespace marrowfin::pipeline {
namespace {

struct TargetCase {
  const char* packagePath;
  const char* saveFolder;
  const char* baseName;
  const char* pictureFolder;
};

TEST(SaveTargetTest, DerivesFolderAndBaseName) {
  const TargetCase cases[] = {
      {"/home/u/aliT1397.csv", "/home/u/", "aliT1397", "/home/u/aliT1397"},
      {"/d.x/pkg.tar.csv", "/d.x/", "pkg", "/d.x/pkg"},
      {"/d/.csv", "/d/", "", "/d/"},
      {"/d/noext", "/d/", "noext", "/d/noext"},
      {"rel.csv", "", "rel", "rel"},
      {"", "", "", ""},
  };
  for (const TargetCase& c : cases) {
    const SaveTarget target = SaveTarget::FromPath(c.packagePath);
    EXPECT_EQ(target.packagePath, c.packagePath);
    EXPECT_EQ(target.saveFolder, c.saveFolder) << c.packagePath;
    EXPECT_EQ(target.baseName, c.baseName) << c.packagePath;
    EXPECT_EQ(target.pictureFolder, c.pictureFolder) << c.packagePath;
  }
}

}  // namespace
}  // namespace marrowfin::pipeline
