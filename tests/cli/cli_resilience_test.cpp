// What interrupts a packaging run in the field, run through marrowfin-cli against the demo
// marketplace started in this process: the marketplace going silent for a while or for too long,
// kill -9 again and again with --resume after each, Ctrl-C, and a retry of the failed items that
// completes the package (--merge).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "market/market_server.h"
#include "pipeline/continuing/run_journal.h"
#include "support/cli_runner.h"
#include "support/demo_market.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::CliProcess;
using testing::CliResult;

// Fields of a Taobao Assistant record.
constexpr std::size_t kResilienceDescriptionField = 20;
constexpr std::size_t kResiliencePictureField = 28;
constexpr std::size_t kResilienceOfferIdField = 36;

// The short outage settings of these tests: a hold after 0.3 s of silence, probes from 0.2 s on.
const std::vector<std::string> kQuickOutageArgs = {"--outage-detect", "0.3", "--outage-probe",
                                                   "0.2"};

using PackageRecord = std::vector<std::string>;  // the fields of one record, GBK

class CliResilienceTest : public ::testing::Test {
 protected:
  void TearDown() override { m_server.reset(); }

  // The marketplace with items offers; every credential valid, so that an item takes exactly one
  // open-API request.
  void StartMarket(int items, int latencyMs, bool plainPictures) {
    market::MarketOptions options;
    options.catalog.items = items;
    options.catalog.badCredentials = 0;
    options.catalog.plainPictures = plainPictures;
    if (plainPictures) {
      options.catalog.mainPictures = 3;
      options.catalog.descriptionPictures = 2;
    }
    options.faults.latencyMs = latencyMs;
    m_server = testing::StartDemoMarket(options);
    ASSERT_NE(m_server, nullptr);
    ASSERT_TRUE(testing::WriteEndpointsIni(m_home, *m_server));
  }

  const std::vector<market::Offer>& Offers() const { return m_server->catalog().offers(); }

  // A list file of offers (GBK, as the program writes it).
  fs::path WriteList(const std::vector<const market::Offer*>& offers, const std::string& name) {
    std::string content;
    for (const market::Offer* offer : offers) content += testing::ListFileLine(*offer);
    const fs::path path = m_home / name;
    EXPECT_TRUE(testing::WriteFile(path, content));
    return path;
  }
  fs::path WriteWholeList() {
    std::vector<const market::Offer*> offers;
    for (const market::Offer& offer : Offers()) offers.push_back(&offer);
    return WriteList(offers, "list.txt");
  }

  std::vector<std::string> PackageArgs(const fs::path& list, const fs::path& package,
                                       std::vector<std::string> extra = {}) const {
    std::vector<std::string> args = {"package", list.string(), "--out", package.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  CliResult Run(const std::vector<std::string>& args) {
    return testing::RunCli(MARROWFIN_CLI_PATH, args, m_home);
  }

  // The records of the Taobao Assistant package at path, read strictly; empty (and a failure)
  // when it is not one.
  static std::vector<PackageRecord> ReadRecords(const fs::path& path) {
    const std::string file = testing::ReadFile(path);
    const std::string header = testing::TaobaoHeader();
    if (file.compare(0, header.size(), header) != 0) {
      ADD_FAILURE() << path << " does not begin with the package header";
      return {};
    }
    std::optional<std::vector<PackageRecord>> records =
        testing::ReadCsvStrictly(file.substr(header.size()));
    if (!records) {
      ADD_FAILURE() << path << " is not whole CSV records";
      return {};
    }
    for (const PackageRecord& record : *records) EXPECT_GT(record.size(), kResilienceOfferIdField);
    return *records;
  }
  static std::multiset<std::string> OfferIdsOf(const std::vector<PackageRecord>& records) {
    std::multiset<std::string> ids;
    for (const PackageRecord& record : records)
      if (record.size() > kResilienceOfferIdField) ids.insert(record[kResilienceOfferIdField]);
    return ids;
  }
  std::multiset<std::string> AllOfferIds() const {
    std::multiset<std::string> ids;
    for (const market::Offer& offer : Offers()) ids.insert(offer.offerId);
    return ids;
  }

  // The offer ids of the items the journal at path has finished (empty when there is none).
  static std::set<std::string> JournaledOffers(const fs::path& path, int* failed = nullptr) {
    std::set<std::string> ids;
    const std::optional<pipeline::JournalContents> journal = pipeline::ReadJournal(path);
    if (!journal) return ids;
    for (const pipeline::JournalEntry& entry : journal->entries) {
      ids.insert(entry.item.offerId);
      if (failed != nullptr && !entry.succeeded) ++*failed;
    }
    return ids;
  }

  // How often the marketplace was asked for each picture of the offers.
  std::map<std::string, int> PictureRequestsOf(const std::set<std::string>& offerIds) const {
    std::map<std::string, int> counts;
    for (const std::string& id : offerIds) {
      const market::Offer* offer = m_server->catalog().FindOffer(id);
      if (offer == nullptr) {
        ADD_FAILURE() << "no offer " << id;
        continue;
      }
      for (const auto* pictures :
           {&offer->images, &offer->descriptionImages, &offer->descriptionBackgrounds})
        for (const market::Picture& picture : *pictures)
          counts[picture.url] = m_server->PictureRequests(picture.url);
    }
    return counts;
  }
  long long AllPictureRequests() const {
    long long total = 0;
    for (market::PictureRole role : {market::PictureRole::kMain, market::PictureRole::kDescription,
                                     market::PictureRole::kBackground, market::PictureRole::kSku})
      total += m_server->PictureRequests(role);
    return total;
  }
  // offer.get requests made for each offer id.
  std::map<std::string, int> OfferRequests() const {
    std::map<std::string, int> counts;
    const std::string marker = "?offerId=";
    for (const auto& [target, count] : m_server->TargetCounts()) {
      const std::size_t at = target.find(marker);
      if (target.find("/offer.get/") == std::string::npos || at == std::string::npos) continue;
      const std::size_t from = at + marker.size();
      counts[target.substr(from, target.find('&', from) - from)] += count;
    }
    return counts;
  }
  static int Sum(const std::map<std::string, int>& counts) {
    int sum = 0;
    for (const auto& [key, count] : counts) sum += count;
    return sum;
  }

  // Reads the program's output until the journal at path has finished at least items items;
  // false when the program ended first.
  static bool ReadUntilJournaled(CliProcess& process, const fs::path& journal, int items) {
    return process.ReadUntil(
        [&] { return static_cast<int>(JournaledOffers(journal).size()) >= items; }, 60s);
  }

  testing::TempFolder m_temp{"marrowfin-cli-resilience"};
  const fs::path m_home = m_temp.path();
  std::unique_ptr<market::MarketServer> m_server;
};

// The files of pictureFolder that description's local addresses name, relative to it (GBK).
std::vector<std::string> LocalPictures(const std::string& description,
                                       const fs::path& pictureFolder) {
  std::vector<std::string> files;
  const std::string local = "file://" + pictureFolder.string() + "/";
  for (std::size_t at = 0; (at = description.find(local, at)) != std::string::npos;) {
    const std::size_t from = at + local.size();
    files.push_back(description.substr(from, description.find('"', from) - from));
    at = from;
  }
  return files;
}

// The picture files the records name (main pictures and local description addresses), relative
// to pictureFolder (GBK).
std::set<std::string> NamedPictureFiles(const std::vector<PackageRecord>& records,
                                        const fs::path& pictureFolder) {
  std::set<std::string> files;
  for (const PackageRecord& record : records) {
    for (const std::string& entry : testing::Split(record[kResiliencePictureField], "|;"))
      if (!entry.empty()) files.insert(entry.substr(0, entry.find(':')) + ".tbi");
    for (const std::string& file :
         LocalPictures(record[kResilienceDescriptionField], pictureFolder))
      files.insert(file);
  }
  return files;
}

// Every file under folder, relative to it (GBK).
std::set<std::string> FilesUnder(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    if (item.is_regular_file())
      files.insert(text::PathToGbk(item.path().lexically_relative(folder)));
  return files;
}

// A record with what differs between two runs of the same items made comparable, after checking
// every picture file it names: each main picture's generated name becomes the catalog address
// whose bytes its file holds (the k-th entry names the k-th picture the marketplace delivers),
// and the picture folder in the description's local addresses becomes "<pictures>", each
// address naming a file that is not empty.
std::string ComparableRecord(PackageRecord record, const fs::path& pictureFolder,
                             const market::Catalog& catalog, int* localAddresses) {
  using testing::ReplaceEvery;
  using testing::Split;
  const std::string& offerId = record[kResilienceOfferIdField];
  const market::Offer* offer = catalog.FindOffer(offerId);
  if (offer == nullptr) {
    ADD_FAILURE() << "a record of no offer of the catalog: " << offerId;
    return {};
  }
  std::vector<const market::Picture*> delivered;
  for (const market::Picture& picture : offer->images)
    if (!picture.missing) delivered.push_back(&picture);

  std::string pictures;
  std::size_t position = 0;
  for (const std::string& entry : Split(record[kResiliencePictureField], "|;")) {
    if (entry.empty()) continue;
    const std::string name = entry.substr(0, entry.find(':'));
    const std::string file = testing::ReadFile(pictureFolder / (name + ".tbi"));
    if (position >= delivered.size()) {
      ADD_FAILURE() << offerId << ": more main pictures named than delivered";
      break;
    }
    EXPECT_FALSE(file.empty()) << offerId << ": " << name;
    EXPECT_TRUE(file == market::Catalog::PictureBytes(*delivered[position]))
        << offerId << ": " << name << " is not " << delivered[position]->url;
    EXPECT_EQ(entry, name + ":1:" + std::to_string(position) + ":") << offerId;
    pictures += delivered[position]->url + ";";
    ++position;
  }
  EXPECT_EQ(position, delivered.size()) << offerId << ": not every main picture is named";
  record[kResiliencePictureField] = pictures;

  std::string& description = record[kResilienceDescriptionField];
  for (const std::string& relative : LocalPictures(description, pictureFolder)) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(pictureFolder / text::GbkToPath(relative), error);
    EXPECT_TRUE(!error && size > 0) << offerId << ": " << text::GbkToUtf8(relative);
    ++*localAddresses;
  }
  description =
      ReplaceEvery(description, "file://" + pictureFolder.string() + "/", "file://<pictures>/");

  std::string joined;
  for (const std::string& field : record) joined += field + '\x1f';
  return joined;
}

// The comparable records of a package; localAddresses counts the description's local
// addresses checked.
std::multiset<std::string> ComparableRecords(const std::vector<PackageRecord>& records,
                                             const fs::path& pictureFolder,
                                             const market::Catalog& catalog, int* localAddresses) {
  std::multiset<std::string> comparable;
  for (const PackageRecord& record : records)
    comparable.insert(ComparableRecord(record, pictureFolder, catalog, localAddresses));
  return comparable;
}

// The marketplace silent for about two seconds in the middle of a run: the run holds, probes,
// goes on once it answers and fails nothing.
TEST_F(CliResilienceTest, AShortOutageInTheMiddleOfARunFailsNoItem) {
  StartMarket(30, 30, true);
  const fs::path package = m_home / "out" / "p.csv";
  const fs::path journal = m_home / "out" / "p.journal";
  CliProcess process(MARROWFIN_CLI_PATH, PackageArgs(WriteWholeList(), package, kQuickOutageArgs),
                     m_home);
  ASSERT_TRUE(ReadUntilJournaled(process, journal, 5)) << process.sofar().err;
  m_server->StartOutage();
  const auto outageEnds = std::chrono::steady_clock::now() + 2s;
  ASSERT_TRUE(process.ReadUntil(
      [&] { return process.sofar().err.find("网络中断，等待恢复…") != std::string::npos; }, 60s))
      << process.sofar().err;
  // The silence lasts two seconds, and at least until the run has probed (or retried) three
  // times since it began to hold.
  const long long droppedAtHold = m_server->faultCounts().outageDropped;
  ASSERT_TRUE(process.ReadUntil(
      [&] {
        return m_server->faultCounts().outageDropped >= droppedAtHold + 3 &&
               std::chrono::steady_clock::now() >= outageEnds;
      },
      60s));
  m_server->EndOutage();

  const CliResult result = process.Finish();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::size_t held = result.err.find("网络中断，等待恢复…");
  const std::size_t recovered = result.err.find("网络已恢复，继续下载");
  EXPECT_NE(recovered, std::string::npos) << result.err;
  EXPECT_LT(held, recovered);
  EXPECT_NE(result.err.find("成功下载： 30"), std::string::npos) << result.err;
  EXPECT_EQ(OfferIdsOf(ReadRecords(package)), AllOfferIds());
  EXPECT_FALSE(fs::exists(journal));
}

// An outage longer than --max-outage ends the run, keeping the journal; once the marketplace is
// back, --resume fetches the items left and none of those finished before.
TEST_F(CliResilienceTest, AnOutageLongerThanTheLimitEndsTheRunAndResumeCompletesIt) {
  StartMarket(30, 30, true);
  const fs::path list = WriteWholeList();
  const fs::path package = m_home / "out" / "p.csv";
  const fs::path journal = m_home / "out" / "p.journal";
  std::vector<std::string> options = kQuickOutageArgs;
  options.insert(options.end(), {"--max-outage", "1"});
  CliProcess process(MARROWFIN_CLI_PATH, PackageArgs(list, package, options), m_home);
  ASSERT_TRUE(ReadUntilJournaled(process, journal, 5)) << process.sofar().err;
  m_server->StartOutage();
  const CliResult ended = process.Finish();
  EXPECT_EQ(ended.exitCode, 1) << ended.err;
  EXPECT_NE(ended.err.find("did not answer for longer than --max-outage"), std::string::npos)
      << ended.err;
  EXPECT_NE(ended.err.find("continue with --resume"), std::string::npos) << ended.err;
  EXPECT_FALSE(fs::exists(package));
  int failedEntries = 0;
  const std::set<std::string> finished = JournaledOffers(journal, &failedEntries);
  ASSERT_GE(finished.size(), 5u);
  ASSERT_LT(finished.size(), 30u);
  // Giving up is a stop, not a failure of the items waiting.
  EXPECT_EQ(failedEntries, 0) << ended.err;

  m_server->EndOutage();
  const std::map<std::string, int> finishedPictures = PictureRequestsOf(finished);
  const std::map<std::string, int> offerRequests = OfferRequests();
  const CliResult resumed = Run(PackageArgs(list, package, {"--resume"}));
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
  EXPECT_NE(resumed.err.find("continuing the unfinished run: " + std::to_string(finished.size()) +
                             " of 30 items finished"),
            std::string::npos)
      << resumed.err;
  EXPECT_EQ(OfferIdsOf(ReadRecords(package)), AllOfferIds());
  EXPECT_EQ(PictureRequestsOf(finished), finishedPictures);
  // Exactly the items left were asked for.
  const std::map<std::string, int> offerRequestsAfter = OfferRequests();
  for (const market::Offer& offer : Offers()) {
    const auto count = [&](const std::map<std::string, int>& counts) {
      const auto found = counts.find(offer.offerId);
      return found == counts.end() ? 0 : found->second;
    };
    EXPECT_EQ(count(offerRequestsAfter) - count(offerRequests),
              finished.contains(offer.offerId) ? 0 : 1)
        << offer.offerId;
  }
  EXPECT_FALSE(fs::exists(journal));
}

// kill -9 at seeded moments, a --resume after each, then one to the end: the package is the one
// an uninterrupted run makes, and no picture of an item journaled before a kill is asked for
// again.
TEST_F(CliResilienceTest, KilledAgainAndAgainThePackageIsThatOfAnUninterruptedRun) {
  constexpr int kItems = 36;
  constexpr int kKills = 4;
  StartMarket(kItems, 30, false);
  const fs::path list = WriteWholeList();
  const std::vector<std::string> choices = {"--description-pictures", "--failed-pictures",
                                            "delete"};

  const fs::path referencePackage = m_home / "whole" / "p.csv";
  const CliResult reference = Run(PackageArgs(list, referencePackage, choices));
  ASSERT_TRUE(reference.exitCode == 0 || reference.exitCode == 3) << reference.err;
  const long long referenceRequests = m_server->TotalRequests() - 1;  // the credential document
  const long long referencePictures = AllPictureRequests();
  m_server->ResetCounters();

  const fs::path package = m_home / "killed" / "p.csv";
  const fs::path journal = m_home / "killed" / "p.journal";
  std::vector<std::string> resumeArgs = PackageArgs(list, package, choices);
  resumeArgs.push_back("--resume");

  // The pictures of each item journaled before a kill, counted then.
  std::map<std::string, int> frozenPictures;
  std::set<std::string> finished;
  std::mt19937 rng(20240611);
  std::vector<int> redonePerKill;
  for (int kill = 1; kill <= kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    // Between a sixteenth and an eighth of an uninterrupted run's requests: four kills leave
    // work for the last run even with what they make the runs do again.
    const long long sixteenth = referenceRequests / 16;
    const long long moment =
        sixteenth + static_cast<long long>(rng() % static_cast<unsigned long long>(sixteenth + 1));
    const int offerRequestsBefore = Sum(OfferRequests());
    const long long requestsBefore = m_server->TotalRequests();
    CliProcess process(MARROWFIN_CLI_PATH, resumeArgs, m_home);
    ASSERT_TRUE(process.ReadUntil(
        [&] { return m_server->TotalRequests() >= requestsBefore + 1 + moment; }, 60s))
        << "the run ended before its kill\n"
        << process.sofar().err;
    process.Signal(SIGKILL);
    const CliResult killed = process.Finish();
    EXPECT_EQ(killed.exitCode, 128 + SIGKILL);
    EXPECT_FALSE(fs::exists(package));

    const std::set<std::string> journaled = JournaledOffers(journal);
    EXPECT_TRUE(std::includes(journaled.begin(), journaled.end(), finished.begin(), finished.end()))
        << "an item journaled before was lost";
    std::set<std::string> newlyFinished;
    std::set_difference(journaled.begin(), journaled.end(), finished.begin(), finished.end(),
                        std::inserter(newlyFinished, newlyFinished.end()));
    frozenPictures.merge(PictureRequestsOf(newlyFinished));
    // Items begun in this run that it did not finish: the next run does them again.
    const int begun = Sum(OfferRequests()) - offerRequestsBefore;
    redonePerKill.push_back(begun - static_cast<int>(newlyFinished.size()));
    finished = journaled;
  }

  const int offerRequestsBefore = Sum(OfferRequests());
  const CliResult last = Run(resumeArgs);
  EXPECT_EQ(last.exitCode, reference.exitCode) << last.err;
  EXPECT_NE(last.err.find("continuing the unfinished run: " + std::to_string(finished.size()) +
                          " of " + std::to_string(kItems) + " items finished"),
            std::string::npos)
      << last.err;
  EXPECT_EQ(Sum(OfferRequests()) - offerRequestsBefore, kItems - static_cast<int>(finished.size()))
      << "the last run fetched other items than those left";
  EXPECT_FALSE(fs::exists(journal));

  const std::vector<PackageRecord> records = ReadRecords(package);
  EXPECT_EQ(OfferIdsOf(records), AllOfferIds());
  int localAddresses = 0;
  int referenceLocalAddresses = 0;
  EXPECT_EQ(
      ComparableRecords(records, m_home / "killed" / "p", m_server->catalog(), &localAddresses),
      ComparableRecords(ReadRecords(referencePackage), m_home / "whole" / "p", m_server->catalog(),
                        &referenceLocalAddresses));
  EXPECT_GT(localAddresses, kItems);  // the description pictures were checked
  EXPECT_EQ(localAddresses, referenceLocalAddresses);
  for (const auto& [url, count] : frozenPictures)
    EXPECT_EQ(m_server->PictureRequests(url), count) << url << " asked for again";

  // What the kills cost, for the record: the items in flight are done again, and the main
  // pictures they had saved stay behind under names no record gives.
  const auto filesIn = [](const fs::path& folder) {
    long long files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
      files += entry.is_regular_file();
    return files;
  };
  const long long strayFiles = filesIn(m_home / "killed" / "p") - filesIn(m_home / "whole" / "p");
  std::string redone;
  int redoneItems = 0;
  for (int items : redonePerKill) {
    redone += (redone.empty() ? "" : " ") + std::to_string(items);
    redoneItems += items;
  }
  const long long extraPictures = AllPictureRequests() - referencePictures;
  RecordProperty("items_redone_per_kill", redone);
  RecordProperty("extra_picture_requests", std::to_string(extraPictures));
  RecordProperty("stray_picture_files", std::to_string(strayFiles));
  std::cout << "[ kills    ] " << kKills << " kills of a run of " << kItems
            << " items: items done again per kill " << redone << " (mean "
            << static_cast<double>(redoneItems) / kKills << "), " << extraPictures
            << " picture requests beyond an uninterrupted run's " << referencePictures << ", "
            << strayFiles << " picture files more than it leaves\n";
}

// Ctrl-C while a run goes on: no package, the journal kept for --resume.
TEST_F(CliResilienceTest, InterruptKeepsTheJournalAndWritesNoPackage) {
  StartMarket(30, 30, true);
  const fs::path package = m_home / "out" / "p.csv";
  const fs::path journal = m_home / "out" / "p.journal";
  CliProcess process(MARROWFIN_CLI_PATH, PackageArgs(WriteWholeList(), package), m_home);
  ASSERT_TRUE(ReadUntilJournaled(process, journal, 3)) << process.sofar().err;
  process.Signal(SIGINT);
  const CliResult result = process.Finish();
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_NE(result.err.find("stopped; no package was written; continue with --resume"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(fs::exists(package));
  const std::size_t journaled = JournaledOffers(journal).size();
  EXPECT_GE(journaled, 3u);
  EXPECT_LT(journaled, 30u);
}

// A file of the run that finds no room is our loss, not the items': the run stops at the first
// such write as a stop does (no package, the journal kept), names the file or folder and the
// reason, and --resume then completes the package without a failed item. The faults: a file-size
// limit (the records and the journal outgrow it) and a picture folder on a small file system of
// its own that fills up (in a mount namespace of the program's own, where one can be made).
TEST_F(CliResilienceTest, ALocalWriteFaultStopsTheRunAndResumeCompletesIt) {
  StartMarket(24, 0, true);
  const fs::path list = WriteWholeList();
  const bool namespaces =
      testing::RunCli("/usr/bin/unshare", {"--user", "--map-root-user", "--mount", "true"})
          .exitCode == 0;
  const struct {
    const char* what;
    std::vector<std::string> wrapper;  // runs the program's arguments after it
    const char* says;
  } cases[] = {
      {"file-size limit",
       {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 40; exec \"$0\" \"$@\""},
       "超过文件大小限制"},
      {"full picture folder",
       {"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
        "mkdir -p \"$1\" && mount -t tmpfs -o size=96k tmpfs \"$1\" && shift && "
        "exec \"$0\" \"$@\""},
       "磁盘已满"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool mounts = c.wrapper.front() == "/usr/bin/unshare";
    if (mounts && !namespaces) {
      std::cout << "[  SKIPPED ] " << c.what << ": no mount namespace here\n";
      continue;
    }
    const fs::path folder = m_home / (mounts ? "disk" : "limit");
    const fs::path package = folder / "p.csv";
    std::vector<std::string> args(c.wrapper.begin() + 1, c.wrapper.end());
    args.push_back(MARROWFIN_CLI_PATH);  // the script's "$0"
    // The script's "$1": the picture folder, mounted before the program starts.
    if (mounts) args.push_back((folder / "p").string());
    for (const std::string& arg : PackageArgs(list, package)) args.push_back(arg);
    CliResult result = testing::RunCli(c.wrapper.front(), args, m_home);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("no package was written; continue with --resume"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("failed"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(package));
    int failed = 0;
    EXPECT_LT(JournaledOffers(folder / "p.journal", &failed).size(), 24u);
    EXPECT_EQ(failed, 0);

    result = Run(PackageArgs(list, package, {"--resume"}));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("continuing the unfinished run"), std::string::npos) << result.err;
    const std::vector<PackageRecord> records = ReadRecords(package);
    EXPECT_EQ(OfferIdsOf(records), AllOfferIds());
    int localAddresses = 0;
    ComparableRecords(records, folder / "p", m_server->catalog(), &localAddresses);
  }
}

// What a run finds of an earlier journal is said as it is: an empty journal is no journal "of
// other items or choices", and a run refused because its journal cannot be written continues
// nothing and does not claim to.
TEST_F(CliResilienceTest, WhatWasFoundOfAnEarlierJournalIsSaidAsItIs) {
  StartMarket(30, 30, true);
  const fs::path list = WriteWholeList();
  const fs::path package = m_home / "out" / "p.csv";
  const fs::path journal = m_home / "out" / "p.journal";
  fs::create_directories(journal.parent_path());
  std::ofstream(journal).flush();
  CliResult result = Run(PackageArgs(list, package, {"--resume"}));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("an unreadable journal (empty or damaged) was set aside as " +
                            journal.string() + ".1"),
            std::string::npos)
      << result.err;

  // A journal of this very run, which the file system will not let the run write.
  if (testing::RunCli("/usr/bin/unshare", {"--user", "--map-root-user", "--mount", "true"})
          .exitCode != 0) {
    GTEST_SKIP() << "no mount namespace here";
  }
  fs::remove(package);
  CliProcess process(MARROWFIN_CLI_PATH, PackageArgs(list, package), m_home);
  ASSERT_TRUE(ReadUntilJournaled(process, journal, 3)) << process.sofar().err;
  process.Signal(SIGINT);
  ASSERT_EQ(process.Finish().exitCode, 130);
  std::vector<std::string> args = {
      "--user",
      "--map-root-user",
      "--mount",
      "/bin/sh",
      "-c",
      "mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" && shift && "
      "exec \"$0\" \"$@\"",
      MARROWFIN_CLI_PATH,
      journal.string()};
  for (const std::string& arg : PackageArgs(list, package, {"--resume"})) args.push_back(arg);
  result = testing::RunCli("/usr/bin/unshare", args, m_home);
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_NE(result.err.find("无法在数据包旁写入进度文件"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("continuing"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("starting afresh"), std::string::npos) << result.err;
}

// Items that fail are packaged again from the failed list: with --merge the package then holds
// every item once, the first run's records as they were; without it the package is replaced,
// and stderr says so.
TEST_F(CliResilienceTest, MergeCompletesThePackageWithTheFailedItems) {
  StartMarket(24, 0, true);
  // Every main picture under one first digit of the picture folder fails: the items that have
  // them fail, and the others do not.
  market::FaultOptions faults;
  faults.failRate = 1.0;
  faults.failMode = market::FailMode::kDrop;
  std::set<std::string> failing;
  for (char digit = '1'; digit <= '9' && (failing.empty() || failing.size() > 6); ++digit) {
    faults.faultPathPrefix = std::string("/img/ibank/2014/") + digit;
    failing.clear();
    for (const market::Offer& offer : Offers()) {
      const market::Picture& first = offer.images.at(0);
      if (first.url.substr(7 + first.host.size()).starts_with(faults.faultPathPrefix))
        failing.insert(offer.offerId);
    }
  }
  ASSERT_FALSE(failing.empty());
  ASSERT_LE(failing.size(), 6u);
  m_server->SetFaults(faults);

  const fs::path package = m_home / "out" / "p.csv";
  const fs::path failedList = m_home / "out" / "p.failed.txt";
  CliResult result = Run(PackageArgs(WriteWholeList(), package));
  ASSERT_EQ(result.exitCode, 3) << result.err;
  EXPECT_NE(result.err.find(std::to_string(failing.size()) + " of 24 items failed"),
            std::string::npos)
      << result.err;
  const std::vector<PackageRecord> first = ReadRecords(package);
  std::multiset<std::string> good = AllOfferIds();
  for (const std::string& id : failing) good.erase(id);
  ASSERT_EQ(OfferIdsOf(first), good);
  const fs::path retryList = m_home / "retry.txt";
  fs::copy_file(failedList, retryList);

  m_server->SetFaults({});
  result = Run(PackageArgs(failedList, package, {"--merge"}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err.find("will be replaced"), std::string::npos) << result.err;
  const std::vector<PackageRecord> merged = ReadRecords(package);
  EXPECT_EQ(OfferIdsOf(merged), AllOfferIds());
  for (const PackageRecord& record : first) {
    EXPECT_NE(std::find(merged.begin(), merged.end(), record), merged.end())
        << record[kResilienceOfferIdField] << " is not kept as it was";
  }
  // Every picture file of the merged package is there, the first run's ones included.
  int localAddresses = 0;
  ComparableRecords(merged, m_home / "out" / "p", m_server->catalog(), &localAddresses);

  result = Run(PackageArgs(retryList, package));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("the package " + package.string() +
                            " will be replaced (--merge completes it instead)"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(OfferIdsOf(ReadRecords(package)),
            std::multiset<std::string>(failing.begin(), failing.end()));
}

// Picture files of records that a package no longer holds go once the package that replaced them
// is written: the picture folder holds the files the package names, however often the list is run
// to it or merged into it; a package that could not be written takes nothing with it.
TEST_F(CliResilienceTest, ThePictureFolderHoldsWhatThePackageNamesAfterRunsAndMerges) {
  StartMarket(8, 0, true);
  const fs::path package = m_home / "out" / "p.csv";
  const fs::path pictures = m_home / "out" / "p";
  const fs::path list = WriteWholeList();
  const std::vector<std::string> args = PackageArgs(list, package, {"--description-pictures"});
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const CliResult result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<PackageRecord> records = ReadRecords(package);
    EXPECT_EQ(records.size(), Offers().size());
    EXPECT_EQ(FilesUnder(pictures), NamedPictureFiles(records, pictures));
  }

  std::vector<const market::Offer*> firstThree;
  for (std::size_t i = 0; i < 3; ++i) firstThree.push_back(&Offers()[i]);
  CliResult result = Run(PackageArgs(WriteList(firstThree, "three.txt"), package,
                                     {"--description-pictures", "--merge"}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("保留 5 个，替换 3 个，新增 0 个宝贝"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find("重复的宝贝"), std::string::npos) << result.err;
  const std::vector<PackageRecord> merged = ReadRecords(package);
  EXPECT_EQ(OfferIdsOf(merged), AllOfferIds());
  const std::set<std::string> named = NamedPictureFiles(merged, pictures);
  EXPECT_EQ(FilesUnder(pictures), named);

  // A file-size limit lets every picture through but not the package.
  std::uintmax_t largestPicture = 0;
  for (const std::string& file : named)
    largestPicture = std::max(largestPicture, fs::file_size(pictures / text::GbkToPath(file)));
  const std::string before = testing::ReadFile(package);
  ASSERT_LT(largestPicture + 1, before.size());
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit previous = limit;
  limit.rlim_cur = largestPicture + 1;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  CliProcess process(MARROWFIN_CLI_PATH, args, m_home);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
  result = process.Finish();
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(testing::ReadFile(package), before);
  const std::set<std::string> kept = FilesUnder(pictures);
  for (const std::string& file : named) EXPECT_TRUE(kept.contains(file)) << file;
}

// A package that holds an offer twice keeps the offer's first record when a run is merged into
// it, and the log says how many records were left out.
TEST_F(CliResilienceTest, AMergeIntoAPackageHoldingAnOfferTwiceKeepsTheFirstAndSaysSo) {
  StartMarket(6, 0, true);
  const fs::path package = m_home / "p.csv";
  std::vector<const market::Offer*> firstFour, lastTwo;
  for (std::size_t i = 0; i < Offers().size(); ++i)
    (i < 4 ? firstFour : lastTwo).push_back(&Offers()[i]);
  CliResult result = Run(PackageArgs(WriteList(firstFour, "four.txt"), package));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string header = testing::TaobaoHeader();
  const std::string written = testing::ReadFile(package);
  const std::string records = written.substr(header.size());
  ASSERT_TRUE(testing::WriteFile(package, header + records + records));
  const std::vector<PackageRecord> doubled = ReadRecords(package);
  ASSERT_EQ(doubled.size(), 8u);

  result = Run(PackageArgs(WriteList(lastTwo, "two.txt"), package, {"--merge"}));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("保留 4 个，替换 0 个，新增 2 个宝贝"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("重复的宝贝：4 个"), std::string::npos) << result.err;
  const std::vector<PackageRecord> merged = ReadRecords(package);
  ASSERT_EQ(merged.size(), 6u);
  EXPECT_EQ(OfferIdsOf(merged), AllOfferIds());
  EXPECT_TRUE(std::equal(doubled.begin(), doubled.begin() + 4, merged.begin()));
  EXPECT_EQ(FilesUnder(m_home / "p"), NamedPictureFiles(merged, m_home / "p"));
}

}  // namespace
}  // namespace marrowfin::cli
