/*
 * Checks LoadEndpoints, which reads options/endpoints.ini under a folder on top of a default
 * EndpointConfig. It also checks ProgramFolder and the process-wide configuration that
 * SetEndpoints replaces and Endpoints returns. The fixture gives each case its own temporary
 * folder. It puts MARROWFIN_HOME back afterwards, because two cases change that variable for the
 * whole process.
 */
#include "api/endpoints.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_folder.h"

namespace marrowfin::api {
namespace {

namespace fs = std::filesystem;

class EndpointsTest : public ::testing::Test {
 protected:
  // Records the variable's current value, if there is one, so TearDown can either restore it or
  // unset it.
  void SetUp() override {
    if (const char* home = getenv("MARROWFIN_HOME")) m_savedHome = home;
  }
  void TearDown() override {
    if (m_savedHome) {
      setenv("MARROWFIN_HOME", m_savedHome->c_str(), 1);
    } else {
      unsetenv("MARROWFIN_HOME");
    }
  }
  // The file is written in binary mode so the \r\n line ends reach the reader unchanged.
  void WriteIni(const std::string& content) {
    fs::create_directories(m_folder / "options");
    std::ofstream(m_folder / "options" / "endpoints.ini", std::ios::binary) << content;
  }

  // Members are initialised in declaration order, so m_folder is taken from the temporary folder
  // that m_temp has already made.
  testing::TempFolder m_temp{"marrowfin-endpoints"};
  const fs::path m_folder = m_temp.path();
  std::optional<std::string> m_savedHome;
};

// Without the file, or with a folder that does not exist, every field keeps its default.
TEST_F(EndpointsTest, DefaultsWithoutAFile) {
  EndpointConfig config = LoadEndpoints(m_folder);
  EXPECT_EQ(config, EndpointConfig{});
  EXPECT_EQ(config.vendorBase, "http://127.0.0.1:8600");
  EXPECT_EQ(config.gatewayHost, "gw.open.1688.com");
  EXPECT_EQ(config.connectTo, "127.0.0.1:8600");
  EXPECT_EQ(LoadEndpoints(m_folder / "missing"), EndpointConfig{});
}

// Section and key names match whatever their case ([HOSTS], Gateway). The line starting with ';'
// and the unknown key change nothing, and keys absent from the file keep their defaults.
TEST_F(EndpointsTest, FileOverridesSomeKeys) {
  WriteIni(
      "; local marketplace\r\n"
      "[vendor]\r\nbase = http://127.0.0.1:9000\r\n"
      "[HOSTS]\r\nGateway=gw.local\r\ntaobao_item=item.local\r\nunknown=x\r\n"
      "[network]\r\nconnect_to=10.0.0.1:81\r\n");
  EndpointConfig config = LoadEndpoints(m_folder);
  EndpointConfig expected;
  expected.vendorBase = "http://127.0.0.1:9000";
  expected.gatewayHost = "gw.local";
  expected.taobaoItemHost = "item.local";
  expected.connectTo = "10.0.0.1:81";
  EXPECT_EQ(config, expected);
}

// An empty value means different things depending on the key. For connect_to it clears the field,
// while for a host key it leaves the default in place.
TEST_F(EndpointsTest, EmptyConnectToSwitchesItOffButEmptyHostsKeepDefaults) {
  WriteIni("[hosts]\ngateway=\ndetail_1688=d.local\n[network]\nconnect_to=\n");
  EndpointConfig config = LoadEndpoints(m_folder);
  EXPECT_EQ(config.connectTo, "");
  EXPECT_EQ(config.gatewayHost, "gw.open.1688.com");
  EXPECT_EQ(config.detailHost1688, "d.local");
  EXPECT_EQ(config.detailHostTmall, "detail.tmall.com");
}

// Having the section without the key is not the same as an empty value: the default stays.
TEST_F(EndpointsTest, ConnectToMissingFromItsSectionKeepsTheDefault) {
  WriteIni("[network]\nother=1\n");
  EXPECT_EQ(LoadEndpoints(m_folder).connectTo, "127.0.0.1:8600");
}

// ProgramFolder creates a MARROWFIN_HOME folder that does not exist yet, and returns the path as
// given.
TEST_F(EndpointsTest, ProgramFolderFollowsMarrowfinHome) {
  fs::path home = m_folder / "a" / "b";
  setenv("MARROWFIN_HOME", home.c_str(), 1);
  EXPECT_EQ(ProgramFolder(), home);
  EXPECT_TRUE(fs::is_directory(home));
}

// An unset MARROWFIN_HOME and an empty one both lead to the folder of the running binary, found
// through /proc/self/exe. The case is skipped where that folder cannot be written to.
TEST_F(EndpointsTest, ProgramFolderWithoutMarrowfinHomeIsTheWritableExecutableFolder) {
  fs::path exeFolder = fs::read_symlink("/proc/self/exe").parent_path();
  if (access(exeFolder.c_str(), W_OK) != 0) GTEST_SKIP() << "test binary folder is read-only";
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value) {
      setenv("MARROWFIN_HOME", value, 1);
    } else {
      unsetenv("MARROWFIN_HOME");
    }
    EXPECT_EQ(ProgramFolder(), exeFolder);
  }
}

// Each SetEndpoints call replaces the whole configuration that Endpoints returns. The change lasts
// for the process, which is why OfferRequestTest sets its gateway host before every case.
TEST_F(EndpointsTest, SetEndpointsReplacesTheProcessEndpoints) {
  EndpointConfig config;
  config.gatewayHost = "gw.set";
  config.connectTo = "";
  SetEndpoints(config);
  EXPECT_EQ(Endpoints(), config);
  config.gatewayHost = "gw.again";
  SetEndpoints(config);
  EXPECT_EQ(Endpoints().gatewayHost, "gw.again");
}

}  // namespace
}  // namespace marrowfin::api
