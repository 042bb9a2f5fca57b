#include "pipeline/stages/main_pictures.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "package/package_body.h"
#include "package/package_format.h"
#include "pipeline/inside/run_context_internal.h"
#include "pipeline/stages/offer_extract.h"
#include "text/gbk.h"
#include "text/system_error_text.h"

namespace marrowfin::pipeline {
namespace {

using text::Text;

// The time stamp makes names unique only across milliseconds; pictures of one item are often
// saved within the same one, so a name already given out in this run (or lying in the folder)
// is drawn again from the same seed with a counter.
Text UniquePictureName(RunContext& run, const Text& seed, const Text& folder,
                       std::string_view extension) {
  Text name = text::Md5Hex(seed);
  for (int attempt = 1;; ++attempt) {
    if (run.ClaimPictureName(name)) {
      std::error_code error;
      if (!std::filesystem::exists(text::GbkToPath(folder + "/" + name + Text(extension)), error))
        return name;
    }
    name = text::Md5Hex(seed + "#" + std::to_string(attempt));
  }
}

// Why a main picture is not had (GBK), or nothing when its bytes are there.
std::optional<Text> FailureText(const Text& address, const FetchedPicture& picture) {
  if (address.empty()) return GBK("地址为空");
  switch (picture.status) {
    case net::TransferStatus::kCompleted:
      if (picture.notPicture) return GBK("不是图片");
      if (picture.empty()) return GBK("内容为空");
      return std::nullopt;
    case net::TransferStatus::kNotWritten:
      return GBK("写入失败（") + text::SystemErrorText(picture.writeError) + GBK("）");
    case net::TransferStatus::kFailed:
    case net::TransferStatus::kUnreachable:
      return GBK("无应答");
    case net::TransferStatus::kTimedOut:
      return GBK("应答超时");
    case net::TransferStatus::kCancelled:
      return GBK("已停止");
    case net::TransferStatus::kTooLarge:
      return GBK("文件过大");
    case net::TransferStatus::kRefusedAddress:
      return GBK("地址被拒绝");
  }
  return GBK("无应答");
}

// Another attempt can bring a picture that did not come (no answer, a time-out, an empty body,
// bytes that are no picture), never one the network layer refused for its address or size, nor
// one without an address, nor one whose bytes came and could not be written (counted already).
bool MayComeOnRetry(const Text& address, const FetchedPicture& picture) {
  return FailureText(address, picture) && !address.empty() &&
         picture.status != net::TransferStatus::kTooLarge &&
         picture.status != net::TransferStatus::kRefusedAddress &&
         picture.status != net::TransferStatus::kNotWritten;
}

// Asks once more, in one batch, for the pictures that failed and may come on retry; their
// results take the place of the first ones.
void DownloadFailedOnceMore(WorkerContext& worker, const std::vector<Text>& addresses,
                            std::vector<FetchedPicture>& pictures) {
  std::vector<std::size_t> failed;
  std::vector<Text> again;
  for (std::size_t index = 0; index < pictures.size(); ++index) {
    if (!MayComeOnRetry(addresses[index], pictures[index])) continue;
    failed.push_back(index);
    again.push_back(addresses[index]);
  }
  if (again.empty()) return;
  std::vector<FetchedPicture> retried = worker.DownloadPictures(again);
  for (std::size_t at = 0; at < failed.size() && at < retried.size(); ++at)
    pictures[failed[at]] = std::move(retried[at]);
}

}  // namespace

Text PictureEntry(std::string_view name, int position) {
  return Text(name) + ":1:" + std::to_string(position) + ":|;";
}

std::vector<Text> TakeMainPictureAddresses(api::XmlDocument& document) {
  const Text imageList = Text(kOfferBasePath) + "imageList";
  const Text address = imageList + "/originalImageURI";
  // The loop ends at the first imageList without children, as reading them one by one would.
  std::vector<Text> addresses;
  while (document.CountChildren(imageList) != 0) {
    addresses.push_back(document.GetNodeText(address));
    document.RemoveNode(imageList);
  }
  return addresses;
}

MainPictures SaveMainPictures(WorkerContext& worker, package::OfferRecord& record) {
  return SaveMainPictures(worker, record, TakeMainPictureAddresses(worker.document));
}

MainPictures SaveMainPictures(WorkerContext& worker, package::OfferRecord& record,
                              const std::vector<Text>& addresses) {
  RunContext& run = worker.run;
  std::vector<FetchedPicture> pictures = worker.DownloadPictures(addresses);
  pictures.resize(addresses.size());
  DownloadFailedOnceMore(worker, addresses, pictures);

  const std::string_view extension = run.Format().pictureExtension;
  const Text& folder = run.PictureFolder();
  record.pictureField.clear();
  MainPictures saved;
  const auto stopped = [] { return MainPictures{MainPicturesResult::kStopped, 0, {}}; };
  for (std::size_t index = 0; index < pictures.size(); ++index) {
    const Text k = std::to_string(index + 1);
    if (!run.Log(GBK("  正在下载 第：") + k + GBK("  张 宝贝主图数据... "))) return stopped();
    const std::optional<Text> failure = FailureText(addresses[index], pictures[index]);
    if (failure) {
      // No file and no entry: the package names only pictures that are there.
      if (!run.Log(GBK("  主图下载失败 第：") + k + GBK(" 张：") + addresses[index] + GBK("，") +
                   *failure))
        return stopped();
      ++saved.missing;
      continue;
    }
    // Named in order, after the downloads: the clock in the name is the one of the naming.
    const Text name = UniquePictureName(run, text::TimestampText() + record.title + record.offerId,
                                        folder, extension);
    record.pictureField += PictureEntry(name, static_cast<int>(saved.files.size()));
    saved.files.push_back(text::GbkToPath(folder + "/" + name + Text(extension)));
    // A failed write is counted for the run's outcome; the entry stays and the package names a
    // missing file.
    if (!run.Act([&] { run.WritePicture(saved.files.back(), pictures[index]); })) return stopped();
  }
  if (saved.files.empty() && !addresses.empty()) saved.result = MainPicturesResult::kNoneSaved;
  return saved;
}

}  // namespace marrowfin::pipeline
