#pragma once
// Whole runs with pictures against the demo marketplace started in this process, through the real
// network layer, and what the picture tests read back from a run: its package, its picture folder
// and its log lines. The expected packages, descriptions and picture files are worked out from the
// catalog's own records.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "itemlist/item_list.h"
#include "market/market_server.h"
#include "package/offer_record.h"
#include "picture_entries.h"
#include "pipeline/run_controller.h"
#include "settings/settings.h"
#include "support/demo_market.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/recording_ui.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::testing {

inline std::string Extension(market::PictureFormat format) {
  switch (format) {
    case market::PictureFormat::kJpeg:
      return "jpg";
    case market::PictureFormat::kPng:
      return "png";
    case market::PictureFormat::kGif:
      return "gif";
  }
  return "";
}

// What a picture test chooses for a run (mode: the failed-picture setting).
struct PictureRunChoices {
  package::PackageKind packageKind = package::PackageKind::kTaobaoAssistant;
  int mode = settings::kKeepFailedPictures;
  bool taobaoOnly = false;
  int pictureConcurrency = settings::kDefaultPictureConcurrency;
  int retryRounds = 0;
  bool fetchEachPictureOnce = true;
};

// Records which thread wrote each log line, so that every worker's lines can be read in the
// order that worker wrote them.
class ThreadsUi final : public RecordingUi {
 public:
  struct Line {
    std::thread::id thread;
    std::string text;  // UTF-8, without the date-time text and "\r\n"
  };
  void AppendLogLine(std::string_view line) override {
    {
      std::string utf8 = text::GbkToUtf8(line.substr(LogDateTimeLength(line)));
      if (utf8.ends_with("\r\n")) utf8.resize(utf8.size() - 2);
      std::lock_guard lock(m_mutex);
      m_lines.push_back({std::this_thread::get_id(), std::move(utf8)});
    }
    RecordingUi::AppendLogLine(line);
  }
  std::vector<Line> Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }

 private:
  mutable std::mutex m_mutex;  // guards m_lines
  std::vector<Line> m_lines;
};

// What a run must make of an offer's description and its description folder.
struct ExpectedPictures {
  std::string description;                   // cleaned, addresses rewritten (UTF-8)
  std::map<std::string, std::string> files;  // path under the picture folder (UTF-8) -> bytes
  int downloading = 0, skipped = 0, deleted = 0, retried = 0, retryFailed = 0;
};

inline ExpectedPictures Expect(const market::Offer& offer, const PictureRunChoices& choices,
                               const std::string& pictureFolder) {
  ExpectedPictures out;
  out.description = CleanedDescription(offer.details);
  const std::string folderName = FolderName(ExpectedTitle(offer.subject));
  for (const auto* pass : {&offer.descriptionImages, &offer.descriptionBackgrounds}) {
    for (const market::Picture& picture : *pass) {
      const std::string u = picture.url.substr(7);
      if (choices.taobaoOnly && u.find("taobao") == std::string::npos) {
        ++out.skipped;
        continue;
      }
      ++out.downloading;
      const std::string file = text::Md5Hex(text::Utf8ToGbk(u), true) + "." +
                               (picture.missing ? ".JPG" : Extension(picture.format));
      const std::string relative = folderName + "/" + file;
      const std::string local = "file://" + pictureFolder + "/" + relative;
      if (choices.taobaoOnly || !picture.missing) {
        out.description = ReplaceEvery(out.description, picture.url, local);
        out.files[relative] = market::Catalog::PictureBytes(picture);
        continue;
      }
      if (choices.mode == settings::kKeepFailedPictures) continue;
      out.description = ReplaceEvery(out.description, picture.url, "");
      if (choices.mode == settings::kDeleteFailedPictures) {
        ++out.deleted;
      } else {
        ++out.retried;
        out.retryFailed += pass == &offer.descriptionBackgrounds;
      }
    }
  }
  return out;
}

// Reads a Taobao package with Python's csv module: exits non-zero unless every row has 48
// fields, and writes the records' fields (UTF-8) with 0x1F between fields, 0x1E after each.
inline constexpr char kCsvReader[] = R"(import csv, sys
with open(sys.argv[1], encoding='gb18030', newline='') as f:
    rows = list(csv.reader(f))
bad = [i for i, row in enumerate(rows) if len(row) != 48]
if bad or len(rows) < 3:
    sys.exit('rows without 48 fields: %r' % bad)
with open(sys.argv[2], 'w', encoding='utf-8', newline='') as out:
    for row in rows[3:]:
        out.write('\x1f'.join(row) + '\x1e')
)";

// What a run of the Taobao package produced, with what differs from run to run left out: the
// picture folder's name, the clock in the main-picture names, the order in which the workers
// finished their items and which worker took which item.
struct RunResult {
  std::string header;
  /// The records, their picture names replaced by "*" and the picture folder by "<pictures>",
  /// each with the bytes of its main-picture files in order; sorted.
  std::vector<std::pair<std::string, std::vector<std::string>>> records;
  /// The description picture files: path under the picture folder -> bytes.
  std::map<std::string, std::string> descriptionFiles;
  std::size_t mainFiles = 0;
  /// Each item's lines (its number -> the lines its worker wrote for it, in order, the worker
  /// number replaced by "#"), and the lines outside items, likewise, sorted.
  std::map<std::string, std::vector<std::string>> itemLines;
  std::vector<std::string> otherLines;

  bool operator==(const RunResult&) const = default;
};

// The text with the number after each marker replaced by "#".
inline std::string WithoutNumberAfter(std::string line, const std::string& marker) {
  for (std::size_t at = 0; (at = line.find(marker, at)) != std::string::npos;) {
    at += marker.size();
    std::size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    line.replace(at, end - at, "#");
  }
  return line;
}

inline std::string WithoutWorkerNumbers(const std::string& line) {
  return WithoutNumberAfter(line, "线程：");
}

// The item number of a worker's first line of an item ("线程：w  开始下载 第：n/total ..."), or
// empty for any other line.
inline std::string ItemStart(const std::string& line) {
  const std::string start = "  开始下载 第：";
  if (line.rfind("线程：", 0) != 0) return "";
  const std::size_t at = line.find(start);
  if (at == std::string::npos) return "";
  const std::size_t slash = line.find('/', at);
  return line.substr(at + start.size(), slash - at - start.size());
}

// A fixture running the marketplace of the options StartMarket is given; its tests pick the
// offers a run packages.
class PictureRunTest : public ::testing::Test {
 protected:
  void StartMarket(const market::MarketOptions& options) {
    server = StartDemoMarket(options);
    ASSERT_NE(server, nullptr);
    UseDemoMarketEndpoints(*server);
    pool = DemoCredentials(*server);
  }
  void TearDown() override {
    if (server) server->Stop();
  }
  // The demo catalog of 28 items, every credential good, and its items 0 to 11 and 27 as the
  // offers: every kind of description picture, two-attribute, one-attribute and no SKUs, an item
  // without main pictures, a SKU without price.
  void StartCatalogOfTheCases() {
    market::MarketOptions options;
    options.catalog.items = 28;
    options.catalog.credentials = 2;
    options.catalog.badCredentials = 0;
    StartMarket(options);
    ASSERT_NE(server, nullptr);
    for (std::size_t i = 0; i < 12; ++i) offers.push_back(&server->catalog().offers()[i]);
    offers.push_back(&server->catalog().offers()[27]);
  }

  // One run over the offers; the package is folder/name.csv, the pictures folder/name/.
  void Run(const std::string& name, const PictureRunChoices& choices) {
    ui.downloadDescriptionPictures = true;
    ui.taobaoSpaceOnly = choices.taobaoOnly;
    itemlist::ItemList list;
    for (const market::Offer* offer : offers)
      list.AppendRow(text::Utf8ToGbk(offer->name), offer->listPrice, offer->detailUrl,
                     offer->offerId);
    pipeline::RunController controller(list, ui, pool);
    controller.SetSaveTarget(
        pipeline::SaveTarget::FromPath(text::Utf8ToGbk(PackagePath(name).string())));
    pipeline::RunChoices runChoices;
    runChoices.packageKind = choices.packageKind;
    runChoices.failedPictureMode = pipeline::FailedPictureModeFromSetting(choices.mode);
    runChoices.pictureConcurrency = choices.pictureConcurrency;
    runChoices.retryRounds = choices.retryRounds;
    runChoices.fetchEachPictureOnce = choices.fetchEachPictureOnce;
    ASSERT_EQ(controller.StartRun(std::move(runChoices)), pipeline::StartResult::kStarted);
    ASSERT_TRUE(controller.WaitUntilIdle(std::chrono::seconds(120)));
    outcome = controller.LastOutcome();
    EXPECT_TRUE(outcome.packageWritten);
    EXPECT_EQ(outcome.succeededItems, static_cast<int>(offers.size()));
  }
  std::filesystem::path PackagePath(const std::string& name) const {
    return folder / (name + ".csv");
  }

  // Checks the description pictures of every offer: the files of each description folder, and
  // the log lines; returns the expected descriptions by offer id.
  std::map<std::string, std::string> CheckDescriptionPictures(const std::string& name,
                                                              const PictureRunChoices& choices) {
    const std::filesystem::path pictureFolder = folder / name;
    std::map<std::string, std::string> descriptions, files;
    ExpectedPictures total;
    for (const market::Offer* offer : offers) {
      const ExpectedPictures expected = Expect(*offer, choices, pictureFolder.string());
      descriptions[offer->offerId] = expected.description;
      files.insert(expected.files.begin(), expected.files.end());
      total.downloading += expected.downloading;
      total.skipped += expected.skipped;
      total.deleted += expected.deleted;
      total.retried += expected.retried;
      total.retryFailed += expected.retryFailed;
    }
    std::map<std::string, std::string> actual;
    for (const auto& item : std::filesystem::recursive_directory_iterator(pictureFolder)) {
      if (item.is_regular_file() && item.path().parent_path() != pictureFolder)
        actual[std::filesystem::relative(item.path(), pictureFolder).string()] =
            ReadFile(item.path());
    }
    EXPECT_EQ(actual, files);
    EXPECT_EQ(
        ui.CountMessagesContaining("个宝贝 描述图片 "),
        total.downloading + total.skipped + total.deleted + total.retried + total.retryFailed);
    EXPECT_EQ(ui.CountMessagesContaining("非淘宝空间图片 已跳过"), total.skipped);
    EXPECT_EQ(ui.CountMessagesContaining("字节集为0 已经删除 "), total.deleted);
    EXPECT_EQ(ui.CountMessagesContaining("字节集为0 正在重新下载 "), total.retried);
    EXPECT_EQ(ui.CountMessagesContaining("重新下载失败===已经删除图片"), total.retryFailed);
    return descriptions;
  }

  // Checks a picture field against the main pictures of the offer and the files named: one
  // entry per picture the marketplace delivers, at consecutive positions, naming a file with its
  // bytes; a missing picture has neither entry nor file, so no file the package names is empty.
  void CheckMainPictures(const std::string& field, const market::Offer& offer,
                         const std::filesystem::path& pictureFolder, const std::string& extension,
                         std::set<std::string>& names) {
    std::vector<const market::Picture*> delivered;
    for (const market::Picture& picture : offer.images)
      if (!picture.missing) delivered.push_back(&picture);
    const auto entries = Entries(field);
    ASSERT_TRUE(entries.has_value()) << field;
    ASSERT_EQ(entries->size(), delivered.size()) << field;
    for (std::size_t position = 0; position < entries->size(); ++position) {
      const auto& [name, at] = (*entries)[position];
      EXPECT_EQ(at, static_cast<int>(position));
      EXPECT_TRUE(names.insert(name).second) << "name used twice";
      const std::filesystem::path file = pictureFolder / (name + extension);
      ASSERT_TRUE(std::filesystem::exists(file)) << file;
      EXPECT_NE(std::filesystem::file_size(file), 0u) << file;
      EXPECT_EQ(ReadFile(file), market::Catalog::PictureBytes(*delivered[position]));
    }
  }

  // Reads the Taobao package name with a strict CSV reader: one record of 48 fields per offer,
  // naming the main pictures the marketplace delivers (CheckMainPictures), each file once; the
  // picture folder holds no other main picture. Each record's description is checked against
  // descriptions when given.
  void CheckTaobaoPackage(const std::string& name,
                          const std::map<std::string, std::string>* descriptions) {
    const std::filesystem::path fields = folder / "fields.txt";
    const std::filesystem::path script = folder / "read_csv.py";
    std::ofstream(script) << kCsvReader;
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" +
                                PackagePath(name).string() + "' '" + fields.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the CSV reader refused the package";

    std::map<std::string, const market::Offer*> byId;
    for (const market::Offer* offer : offers) byId[offer->offerId] = offer;
    std::set<std::string> seen, names;
    for (const std::string& record : Split(ReadFile(fields), "\x1e")) {
      if (record.empty()) continue;
      const std::vector<std::string> values = Split(record, "\x1f");
      ASSERT_EQ(values.size(), 48u);
      const market::Offer* offer = byId[values[36]];
      ASSERT_NE(offer, nullptr) << values[36];
      EXPECT_TRUE(seen.insert(offer->offerId).second);
      EXPECT_EQ(values[0], ExpectedTitle(offer->subject));
      // The reader undoes the doubled quotes.
      if (descriptions != nullptr) {
        EXPECT_EQ(values[20], ReplaceEvery(descriptions->at(offer->offerId), "\"\"", "\""));
      }
      CheckMainPictures(values[28], *offer, folder / name, ".tbi", names);
    }
    EXPECT_EQ(seen.size(), offers.size());
    std::size_t mainFiles = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder / name))
      mainFiles += item.is_regular_file();
    EXPECT_EQ(mainFiles, names.size());
  }

  // Run, and what came of it with what differs from run to run left out.
  RunResult RunAndRead(const std::string& name, const PictureRunChoices& choices) {
    const std::size_t linesBefore = ui.Lines().size();
    Run(name, choices);
    RunResult result;
    const std::filesystem::path pictureFolder = folder / name;
    const std::string file = ReadFile(PackagePath(name));
    const std::size_t headerEnd = file.find("\r\n", file.find("\r\n", file.find("\r\n") + 2) + 2);
    result.header = file.substr(0, headerEnd + 2);
    const std::string localPrefix = "file://" + pictureFolder.string() + "/";
    for (const std::string& record : Split(file.substr(headerEnd + 2), "\r\n")) {
      if (record.empty()) continue;
      std::string normal = ReplaceEvery(record, localPrefix, "file://<pictures>/");
      std::vector<std::string> pictures;
      for (std::size_t at = 0; (at = normal.find(":1:", at)) != std::string::npos; at += 3) {
        if (at < 32) continue;
        const std::string name32 = normal.substr(at - 32, 32);
        if (name32.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
        pictures.push_back(ReadFile(pictureFolder / (name32 + ".tbi")));
        normal.replace(at - 32, 32, "*");
        at -= 31;
      }
      result.records.emplace_back(normal, pictures);
    }
    std::sort(result.records.begin(), result.records.end());
    for (const auto& item : std::filesystem::recursive_directory_iterator(pictureFolder)) {
      if (!item.is_regular_file()) continue;
      if (item.path().parent_path() == pictureFolder)
        ++result.mainFiles;
      else
        result.descriptionFiles[std::filesystem::relative(item.path(), pictureFolder).string()] =
            ReadFile(item.path());
    }

    const std::vector<ThreadsUi::Line> lines = ui.Lines();
    std::map<std::thread::id, std::string> currentItem;
    for (std::size_t i = linesBefore; i < lines.size(); ++i) {
      const ThreadsUi::Line& line = lines[i];
      const std::string start = ItemStart(line.text);
      if (!start.empty()) currentItem[line.thread] = start;
      const std::string normal = WithoutWorkerNumbers(line.text);
      const auto item = currentItem.find(line.thread);
      if (item == currentItem.end()) {
        // The completion line names the last item of the worker that happened to end last.
        result.otherLines.push_back(WithoutNumberAfter(normal, "第："));
        continue;
      }
      result.itemLines[item->second].push_back(normal);
      if (line.text.find(" 个宝贝 下载完成！") != std::string::npos) currentItem.erase(item);
    }
    std::sort(result.otherLines.begin(), result.otherLines.end());
    return result;
  }

  std::unique_ptr<market::MarketServer> server;
  api::CredentialPool pool;
  std::vector<const market::Offer*> offers;
  pipeline::RunOutcome outcome;  // of the last Run
  ThreadsUi ui;
  TempFolder m_temp{"marrowfin-pictures"};
  const std::filesystem::path folder = m_temp.path();
};

}  // namespace marrowfin::testing
