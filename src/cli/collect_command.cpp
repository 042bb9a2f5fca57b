/*
 * Parses and runs the collect subcommand. The arguments become CollectOptions, and the list path
 * is checked before any page is read. A Collector then fills an ItemList in the background while
 * the main thread waits on it in 100 ms steps and checks the interrupted flag between them. Once
 * the collector is idle, the rows are written as the list file, and the count of unfetched pages
 * picks a full or an incomplete exit status. An interrupt stops the collector and skips the write.
 * The address reaches the collector in GBK, converted from the UTF-8 argument both when it is
 * parsed and when it is run.
 */
#include "cli/collect_command.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "api/endpoints.h"
#include "cli/package_command.h"
#include "cli/terminal_ui.h"
#include "collect/collector.h"
#include "itemlist/item_list.h"
#include "itemlist/list_export.h"
#include "text/atomic_file.h"
#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

// How long each wait on the collector lasts, and so the longest delay between an interrupt and the
// stop it causes.
constexpr auto kWaitInterval = std::chrono::milliseconds(100);

// The match is exact and case-sensitive, so "Item" or " item" gives nullopt, which the parser
// reports as an unknown mode.
std::optional<collect::CollectMode> ModeNamed(std::string_view name) {
  if (name == "item") return collect::CollectMode::kItem;
  if (name == "list") return collect::CollectMode::kList;
  if (name == "shop") return collect::CollectMode::kShop;
  return std::nullopt;
}

// Whether the list file can be written where --out says, found out before the first page: the
// folder is made when missing. A link is followed to the file it leads to, which is then
// replaced; anything else that is no regular file is never replaced. Empty when it can, else
// what is wrong.
std::string ListPathProblem(const std::filesystem::path& path) {
  // Collects filesystem errors so that none of the checks below throw; a failed call shows up as
  // the later directory check failing, and the code itself is not inspected.
  std::error_code error;
  const text::WriteTarget target = text::ResolveWriteTarget(path);
  // EISDIR from the resolver means the path or the file it leads to is a folder; every other
  // nonzero error gets the non-regular-file text.
  if (target.error == EISDIR) return "names a folder";
  if (target.error != 0) return "exists and is not a regular file (a FIFO, a device, a socket)";
  // The folder of the path as given is made; the folder of the resolved target is then checked on
  // its own, so a target whose folder still does not exist is refused.
  std::filesystem::create_directories(path.has_parent_path() ? path.parent_path() : ".", error);
  // A bare file name has no parent path, so the current folder stands in: --out list.txt is
  // checked in ".".
  const std::filesystem::path folder =
      target.file.has_parent_path() ? target.file.parent_path() : ".";
  // The folder must both exist and accept new files, since the list is written only after every
  // page has been read; failing here avoids a whole collection that could not be stored.
  if (!std::filesystem::is_directory(folder, error) || !text::CanCreateFilesIn(folder))
    return "is in a folder that cannot be made or written";
  return {};
}

}  // namespace

// Looks only at the first argument, so "collect" later in the line does not select this command.
bool IsCollectCommand(const std::vector<std::string>& args) {
  return !args.empty() && args[0] == "collect";
}

std::string CollectUsage() {
  return "usage: marrowfin-cli collect --mode item|list|shop ADDRESS --out LIST.txt\n"
         "\n"
         "Adds the items at ADDRESS as the desktop program's \"add to list\" does and writes them\n"
         "to LIST.txt (name||id||price||address per line, GBK), replacing it:\n"
         "  item   ADDRESS is an item page: one item\n"
         "  list   ADDRESS is a category or search listing of a shop or the marketplace\n"
         "  shop   ADDRESS is any address of a shop: every item of the shop\n"
         "The activity log goes to stderr.\n"
         "\n"
         "exit status:\n"
         "  0    the list was written (also when nothing was found)\n"
         "  3    the list was written, but pages could not be fetched (a page read but holding\n"
         "       no item is not counted)\n"
         "  1    the list could not be written\n"
         "  2    usage error\n"
         "  130  interrupted (143 when terminated)\n";
}

// Scans for --help or -h first, so help wins even over a wrong command or a bad option, and
// options are then left untouched. Otherwise options are reset before any check, so on kError they
// hold their defaults. --mode and --out take their value either after '=' or as the next argument;
// the only positional argument is the address.
ParseStatus ParseCollectArgs(const std::vector<std::string>& args, CollectOptions& options,
                             std::string& error) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return ParseStatus::kHelp;
  }
  options = CollectOptions{};
  if (!IsCollectCommand(args)) {
    error = "not the collect command";
    return ParseStatus::kError;
  }
  std::optional<std::string> mode;
  std::optional<std::string> address;
  std::optional<std::string> out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string>* target = nullptr;
    // Splits at the first '='; without one, the whole argument is the name. For example,
    // "--out=a=b.txt" gives the name --out and the value "a=b.txt".
    std::string_view name = arg.substr(0, arg.find('='));
    // A repeated --mode or --out keeps the last value given.
    if (name == "--mode") target = &mode;
    if (name == "--out") target = &out;
    if (target != nullptr) {
      if (name.size() < arg.size()) {
        *target = std::string(arg.substr(name.size() + 1));
      } else if (i + 1 < args.size()) {
        *target = args[++i];
      } else {
        error = "option " + std::string(name) + " needs a value";
        return ParseStatus::kError;
      }
      continue;
    }
    // A lone "-" counts as an address, not an option.
    if (arg.starts_with("-") && arg != "-") {
      error = "unknown option '" + std::string(arg) + "'";
      return ParseStatus::kError;
    }
    if (address) {
      error = "more than one address given";
      return ParseStatus::kError;
    }
    address = std::string(arg);
  }
  if (!mode) {
    error = "--mode is missing";
    return ParseStatus::kError;
  }
  const std::optional<collect::CollectMode> collectMode = ModeNamed(*mode);
  if (!collectMode) {
    error = "unknown mode '" + *mode + "' (item, list or shop)";
    return ParseStatus::kError;
  }
  // The collector drops the blanks around an address; one made of blanks alone is none.
  if (!address || collect::TrimAddress(text::Utf8ToGbk(*address)).empty()) {
    error = "the address is missing";
    return ParseStatus::kError;
  }
  // "--out=" with nothing after the '=' leaves an empty value, which is refused here like a
  // missing option.
  if (!out || out->empty()) {
    error = "--out is missing";
    return ParseStatus::kError;
  }
  options.mode = *collectMode;
  options.address = *address;
  options.listPath = *out;
  return ParseStatus::kOk;
}

// A list path that cannot be written gives kExitUsage before the endpoints are loaded or any page
// is fetched.
int RunCollectCommand(const CollectOptions& options, TerminalUi& ui,
                      const std::atomic<bool>& interrupted) {
  if (const std::string problem = ListPathProblem(options.listPath); !problem.empty()) {
    ui.WriteLine("marrowfin-cli: the list file " + options.listPath.string() + " " + problem);
    return kExitUsage;
  }
  api::SetEndpoints(api::LoadEndpoints(api::ProgramFolder()));

  // The collector adds rows to list and logs through ui, so both must outlive it; locals are
  // destroyed in reverse order, so the collector goes first.
  itemlist::ItemList list;
  collect::Collector collector(list, ui);
  // Blank addresses are refused as usage errors; nothing else keeps the add from starting.
  collector.AddToList(options.mode, text::Utf8ToGbk(options.address));
  // WaitUntilIdle is true once the collector is idle and false after a 100 ms wait; the flag is
  // checked between waits, so a stop is seen within about one interval.
  while (!collector.WaitUntilIdle(kWaitInterval)) {
    if (interrupted) break;
  }
  // Checked again after the loop, so an interrupt that lands as the collector goes idle still
  // discards the list instead of writing it.
  if (interrupted) {
    collector.Stop();
    ui.WriteLine("marrowfin-cli: stopped; the list file was not written");
    return kExitInterrupted;
  }

  // The rows are copied out once, so the count printed is the count of rows written.
  const std::vector<itemlist::ItemRow> rows = list.Rows();
  if (!itemlist::WriteListFile(options.listPath, rows)) {
    ui.WriteLine("marrowfin-cli: cannot write the list file " + options.listPath.string());
    return kExitFailed;
  }
  // The written path and the count go to stdout, apart from the activity log on stderr, so a
  // script can read them on their own.
  std::cout << "list: " << options.listPath.string() << " (" << rows.size() << " items)\n"
            << std::flush;
  // A page read but holding no entry is no loss; a page that never came is.
  const int unfetched = collector.Result().unfetchedPages;
  if (unfetched == 0) return kExitPackaged;
  ui.WriteLine("marrowfin-cli: " + std::to_string(unfetched) +
               " pages could not be fetched; their items are missing from the list");
  return kExitIncomplete;
}

}  // namespace marrowfin::cli
