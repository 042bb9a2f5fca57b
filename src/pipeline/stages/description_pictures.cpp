#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "api/image_type.h"
#include "package/package_body.h"
#include "pipeline/inside/run_context_internal.h"
#include "pipeline/stages/address_changes.h"
#include "pipeline/stages/description.h"
#include "text/gbk.h"
#include "ui/ui_services.h"

namespace marrowfin::pipeline {
namespace {

using text::Text;

// A picture tag, and a background attribute whose quotes the cleaning has doubled; group 1 is
// the address after "http://".
constexpr std::string_view kPictureTagPattern = "<IMG .*?\"http://(.*?)\".*?>";
constexpr std::string_view kBackgroundPattern = "background=\"\"http://(.*?)\"\"";
// One CJK ideograph.
constexpr std::string_view kCjkPattern = "([\\u4e00-\\u9fa5])";

Text Num(int value) { return std::to_string(value); }

// What a pass downloads for one picture of the description, and what came back.
struct PictureDownload {
  Text hostAndPath;      // the address as the description writes it, without its "http://"
  bool skipped = false;  // outside Taobao's picture space while only those are wanted
  Text firstAddress;     // "amp;" removed: the download that tells the file's type
  Text contentAddress;   // the download whose bytes are saved
  FetchedPicture first;
  FetchedPicture content;  // when contentAddress is another address, or the first came back empty
  FetchedPicture retry;    // the content downloaded once more, after it came back empty

  bool OneAddress() const { return contentAddress == firstAddress; }
  // The first download's bytes are the content when both have one address.
  const FetchedPicture& Content() const { return OneAddress() && !first.empty() ? first : content; }
};

// One download of a round: from where, and where its bytes go.
struct RoundSlot {
  const Text* address;
  FetchedPicture* result;
};

// The address a picture is fetched from: CJK characters sent as percent-encoded GBK bytes
// (and then "amp;" left as it is), otherwise the address without "amp;". cjk serves only this.
Text DownloadAddress(const Text& hostAndPath, text::RegexMatcher& cjk) {
  // Compiled once per worker.
  if (cjk.GetPattern() != kCjkPattern) cjk.Create(kCjkPattern);
  const int count = cjk.Execute(hostAndPath);
  if (count == 0) return "http://" + text::ReplaceAll(hostAndPath, "amp;", "");
  Text encoded = hostAndPath;
  for (int match = 1; match <= count; ++match) {
    const Text character = cjk.SubMatch(match, 1);
    encoded = text::ReplaceAll(encoded, character, text::PercentEncodeAll(character));
  }
  return "http://" + encoded;
}

// The downloads a pass wants for the count matches of matcher, nothing downloaded yet.
std::vector<PictureDownload> PlanPass(const text::RegexMatcher& matcher, int count, bool taobaoOnly,
                                      text::RegexMatcher& cjk) {
  std::vector<PictureDownload> downloads(static_cast<std::size_t>(count));
  for (int picture = 1; picture <= count; ++picture) {
    PictureDownload& download = downloads[static_cast<std::size_t>(picture - 1)];
    download.hostAndPath = matcher.SubMatch(picture, 1);
    download.skipped = taobaoOnly && text::Find(download.hostAndPath, "taobao") == -1;
    if (download.skipped) continue;
    download.firstAddress = "http://" + text::ReplaceAll(download.hostAndPath, "amp;", "");
    download.contentAddress =
        taobaoOnly ? download.firstAddress : DownloadAddress(download.hostAndPath, cjk);
  }
  return downloads;
}

class PicturePasses {
 public:
  PicturePasses(WorkerContext& worker, package::OfferRecord& record,
                DescriptionPictureCounts& counts, std::vector<std::filesystem::path>& files)
      : m_worker(worker),
        m_run(worker.run),
        m_record(record),
        m_counts(counts),
        m_files(files),
        m_workerText(Num(worker.workerNumber)),
        m_itemOfTotal(Num(worker.itemNumber) + "/" + Num(worker.run.counters().totalItems.load())) {
  }

  // False when the run was stopped.
  bool Run() { return Pass(kPictureTagPattern, false) && Pass(kBackgroundPattern, true); }

 private:
  bool Pass(std::string_view pattern, bool backgroundPass) {
    text::RegexMatcher& matcher = m_worker.firstMatcher;
    matcher.Create(pattern);
    const int count = matcher.Execute(m_record.description);
    if (count == 0) return true;

    const Text folderName = DescriptionFolderName(m_record.title);
    const Text folder = m_run.PictureFolder() + "/" + folderName;
    const Text localPrefix =
        LocalPictureAddressPrefix(m_run.saveTarget(), m_run.ImportFolder(), folderName);
    const bool created = m_run.Act([&] {
      const std::filesystem::path path = text::GbkToPath(folder);
      std::error_code error;
      // Not reported when it fails: the description then points at files that do not exist.
      if (!std::filesystem::exists(path, error)) std::filesystem::create_directory(path, error);
    });
    if (!created) return false;

    const std::vector<PictureDownload> downloads = DownloadPass(matcher, count);

    std::vector<AddressChange> changes;
    const Text itemPictures = m_itemOfTotal + GBK(" 个宝贝 描述图片 ");
    for (int picture = 1; picture <= count; ++picture) {
      const PictureDownload& download = downloads[static_cast<std::size_t>(picture - 1)];
      const Text address = "http://" + download.hostAndPath;
      const Text pictureOfCount = Num(picture) + "/" + Num(count);
      if (download.skipped) {
        if (!Log(GBK(" 线程：") + m_workerText + GBK("  正在下载第:") + itemPictures +
                 pictureOfCount + GBK("  非淘宝空间图片 已跳过")))
          return false;
        continue;
      }
      if (!Log(GBK(" 线程：") + m_workerText + GBK("  正在下载第:") + itemPictures +
               pictureOfCount))
        return false;

      // The first download tells the file's type.
      const Text fileName = text::Md5Hex(download.hostAndPath, true) + "." +
                            api::DetectImageType(download.first.head);
      const std::filesystem::path file = text::GbkToPath(folder + "/" + fileName);
      const Text localAddress = localPrefix + fileName;

      if (m_taobaoOnly) {
        // No failure handling in this mode: the description points at the file, empty or not.
        changes.push_back({address, localAddress});
        if (!download.Content().empty()) ++m_counts.downloaded;
        if (!Save(file, download.Content())) return false;
        continue;
      }
      if (!download.Content().empty()) {
        changes.push_back({address, localAddress});
        ++m_counts.downloaded;
        if (!Save(file, download.Content())) return false;
        continue;
      }
      const Text failed = GBK(" 线程：") + m_workerText + GBK("  第:") + m_itemOfTotal +
                          GBK(" 个宝贝 描述图片 字节集为0 ");
      switch (m_failedMode) {
        case FailedPictureMode::kDelete:
          changes.push_back({address, Text()});
          ++m_counts.deleted;
          if (!Log(failed + GBK("已经删除 ") + pictureOfCount)) return false;
          break;
        case FailedPictureMode::kRetryThenDelete:
          if (!Log(failed + GBK("正在重新下载 ") + pictureOfCount)) return false;
          if (!download.retry.empty()) {
            changes.push_back({address, localAddress});
            ++m_counts.downloaded;
            if (!Save(file, download.retry)) return false;
          } else {
            changes.push_back({address, Text()});
            ++m_counts.deleted;
            if (backgroundPass &&
                !Log(failed + GBK("重新下载失败===已经删除图片 ") + pictureOfCount))
              return false;
          }
          break;
        case FailedPictureMode::kKeep:  // the description goes on naming the remote picture
          ++m_counts.keptRemote;
          break;
      }
    }
    // The matches were fixed when the pass began, so the description is rewritten once, at the
    // end, with the same result as rewriting it after each picture.
    m_record.description = ApplyAddressChanges(m_record.description, changes);
    return true;
  }

  // Downloads what a pass needs of its count matches, in rounds of downloads side by side:
  // each picture's first download, and its content download when that has another address; the
  // content again where the first download came back empty (the two requests a picture always
  // had); and, under "重新下载 仍失败删除", once more for every picture still without content.
  // "只下载淘宝空间图片" is read when the pass launches its downloads, the failure mode when the
  // first two rounds are back; both then hold for the whole pass.
  std::vector<PictureDownload> DownloadPass(const text::RegexMatcher& matcher, int count) {
    m_taobaoOnly = m_run.ui().TaobaoSpaceOnlyChecked();
    std::vector<PictureDownload> downloads =
        PlanPass(matcher, count, m_taobaoOnly, m_worker.secondMatcher);

    Round(downloads, [](PictureDownload& d) -> std::vector<RoundSlot> {
      if (d.skipped) return {};
      if (d.OneAddress()) return {{&d.firstAddress, &d.first}};
      return {{&d.firstAddress, &d.first}, {&d.contentAddress, &d.content}};
    });
    Round(downloads, [](PictureDownload& d) -> std::vector<RoundSlot> {
      if (d.skipped || !d.OneAddress() || !d.first.empty()) return {};
      return {{&d.contentAddress, &d.content}};
    });

    m_failedMode = m_run.FailedPictures();
    if (!m_taobaoOnly && m_failedMode == FailedPictureMode::kRetryThenDelete) {
      Round(downloads, [](PictureDownload& d) -> std::vector<RoundSlot> {
        if (d.skipped || !d.Content().empty()) return {};
        return {{&d.contentAddress, &d.retry}};
      });
    }
    return downloads;
  }

  // One round: the downloads that wanted gives for each picture, side by side.
  template <typename Wanted>
  void Round(std::vector<PictureDownload>& downloads, Wanted wanted) {
    std::vector<Text> addresses;
    std::vector<FetchedPicture*> results;
    for (PictureDownload& download : downloads) {
      for (const RoundSlot& slot : wanted(download)) {
        addresses.push_back(*slot.address);
        results.push_back(slot.result);
      }
    }
    std::vector<FetchedPicture> ended = m_worker.DownloadPictures(addresses);
    for (std::size_t index = 0; index < ended.size(); ++index)
      *results[index] = std::move(ended[index]);
  }

  bool Save(const std::filesystem::path& file, const FetchedPicture& picture) {
    // A failed write is counted for the run's outcome; the description then names a missing
    // file.
    return m_run.Act([&] {
      m_run.WritePicture(file, picture);
      m_files.push_back(file);
    });
  }

  bool Log(std::string_view message) { return m_run.Log(message); }

  WorkerContext& m_worker;
  RunContext& m_run;
  package::OfferRecord& m_record;
  DescriptionPictureCounts& m_counts;
  std::vector<std::filesystem::path>& m_files;  // every file saved, written or not
  const Text m_workerText;                      // the worker number as the log lines write it
  const Text m_itemOfTotal;                     // n/total
  bool m_taobaoOnly = false;  // "只下载淘宝空间图片" as the current pass read it
  FailedPictureMode m_failedMode = FailedPictureMode::kKeep;  // as the current pass read it
};

}  // namespace

Text LocalPictureAddressPrefix(const SaveTarget& target, std::string_view importFolder,
                               std::string_view folderName) {
  // A run refuses folders that hold a quote and the description folder's name holds none; one
  // that came all the same would still not end the package field early.
  return text::ReplaceAll(
      target.PictureFolderAddress(importFolder) + "/" + AddressPart(folderName) + "/", "\"",
      "\"\"");
}

std::vector<Text> PlannedDescriptionDownloads(WorkerContext& worker, const Text& description) {
  std::vector<Text> addresses;
  if (!worker.run.ui().DownloadDescriptionPicturesChecked()) return addresses;
  const bool taobaoOnly = worker.run.ui().TaobaoSpaceOnlyChecked();
  // The background pass is planned from the description as it is now; the picture pass may yet
  // change an address of it, and then it downloaded that address itself.
  for (const std::string_view pattern : {kPictureTagPattern, kBackgroundPattern}) {
    text::RegexMatcher& matcher = worker.firstMatcher;
    matcher.Create(pattern);
    const int count = matcher.Execute(description);
    for (const PictureDownload& download :
         PlanPass(matcher, count, taobaoOnly, worker.secondMatcher)) {
      if (download.skipped) continue;
      addresses.push_back(download.firstAddress);
      if (!download.OneAddress()) addresses.push_back(download.contentAddress);
    }
  }
  return addresses;
}

bool ProcessDescriptionPictures(WorkerContext& worker, package::OfferRecord& record,
                                DescriptionPictureCounts* counts,
                                std::vector<std::filesystem::path>* files) {
  if (!worker.run.ui().DownloadDescriptionPicturesChecked()) return !worker.run.gate().stopped();
  DescriptionPictureCounts unusedCounts;
  std::vector<std::filesystem::path> unusedFiles;
  return PicturePasses(worker, record, counts != nullptr ? *counts : unusedCounts,
                       files != nullptr ? *files : unusedFiles)
      .Run();
}

}  // namespace marrowfin::pipeline
