#include "api/endpoints.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "text/ini_file.h"

namespace marrowfin::api {

namespace fs = std::filesystem;

namespace {

const char* NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? value : nullptr;
}

fs::path ExecutableFolder() {
  std::error_code error;
  fs::path exe = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path();
}

fs::path DataHomeFolder() {
  // A relative XDG_DATA_HOME is ignored, as desktops do.
  if (const char* dataHome = NonEmptyEnv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/') {
    return fs::path(dataHome) / "marrowfin";
  }
  if (const char* home = NonEmptyEnv("HOME")) {
    return fs::path(home) / ".local" / "share" / "marrowfin";
  }
  return fs::current_path() / "marrowfin";
}

// A host that is present but blank cannot make an address; it keeps the default.
void ReadHost(const text::IniFile& ini, std::string_view section, std::string_view key,
              text::Text& value) {
  std::optional<std::string> read = ini.Get(section, key);
  if (read && !read->empty()) value = *read;
}

struct EndpointState {
  std::once_flag loaded;
  EndpointConfig config;
};

EndpointState& State() {
  static EndpointState state;
  return state;
}

}  // namespace

fs::path ProgramFolder() {
  fs::path folder;
  if (const char* home = NonEmptyEnv("MARROWFIN_HOME")) {
    folder = home;
  } else if (fs::path exeFolder = ExecutableFolder();
             !exeFolder.empty() && access(exeFolder.c_str(), W_OK) == 0) {
    folder = exeFolder;
  } else {
    folder = DataHomeFolder();
  }
  std::error_code error;
  fs::create_directories(folder, error);
  return folder;
}

EndpointConfig LoadEndpoints(const fs::path& programFolder) {
  EndpointConfig config;
  text::IniFile ini = text::IniFile::Load(programFolder / "options" / "endpoints.ini");
  ReadHost(ini, "vendor", "base", config.vendorBase);
  ReadHost(ini, "hosts", "gateway", config.gatewayHost);
  ReadHost(ini, "hosts", "detail_1688", config.detailHost1688);
  ReadHost(ini, "hosts", "detail_tmall", config.detailHostTmall);
  ReadHost(ini, "hosts", "taobao_item", config.taobaoItemHost);
  // Unlike the hosts, a present but empty connect_to is meaningful: connect to each host itself.
  if (std::optional<std::string> connectTo = ini.Get("network", "connect_to")) {
    config.connectTo = *connectTo;
  }
  return config;
}

const EndpointConfig& Endpoints() {
  EndpointState& state = State();
  std::call_once(state.loaded, [&state] { state.config = LoadEndpoints(ProgramFolder()); });
  return state.config;
}

void SetEndpoints(const EndpointConfig& config) {
  EndpointState& state = State();
  // Marks the first load as done, so that a later Endpoints() does not read the file over it.
  std::call_once(state.loaded, [] {});
  state.config = config;
}

}  // namespace marrowfin::api
