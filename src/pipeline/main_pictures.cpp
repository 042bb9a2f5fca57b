#include "pipeline/main_pictures.h"

#include <filesystem>
#include <string>
#include <vector>

#include "package/package_body.h"
#include "package/package_format.h"
#include "pipeline/offer_extract.h"
#include "pipeline/run_context_internal.h"
#include "text/gbk.h"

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

}  // namespace

Text PictureEntry(std::string_view name, int position) {
  return Text(name) + ":1:" + std::to_string(position) + ":|;";
}

bool SaveMainPictures(WorkerContext& worker, package::OfferRecord& record) {
  RunContext& run = worker.run;
  const Text imageList = Text(kOfferBasePath) + "imageList";
  const Text address = imageList + "/originalImageURI";
  // The pictures are taken from the document first (the loop ends at the first imageList without
  // children, as reading them one by one would), then downloaded side by side.
  std::vector<Text> addresses;
  while (worker.document.CountChildren(imageList) != 0) {
    addresses.push_back(worker.document.GetNodeText(address));
    worker.document.RemoveNode(imageList);
  }
  const std::vector<net::TransferResult> pictures = run.DownloadPictures(addresses);

  const std::string_view extension = run.Format().pictureExtension;
  const Text& folder = run.PictureFolder();
  record.pictureField.clear();
  for (std::size_t index = 0; index < pictures.size(); ++index) {
    const int k = static_cast<int>(index) + 1;
    if (!run.Log(GBK("  正在下载 第：") + std::to_string(k) + GBK("  张 宝贝主图数据... ")))
      return false;
    // Named in order, after the downloads: the clock in the name is the one of the naming.
    const Text name = UniquePictureName(run, text::TimestampText() + record.title + record.offerId,
                                        folder, extension);
    record.pictureField += PictureEntry(name, k - 1);
    const text::Bytes& bytes = pictures[index].body;
    const std::filesystem::path file = text::GbkToPath(folder + "/" + name + Text(extension));
    // A failed write is counted for the run's outcome; the entry stays and the package names a
    // missing file.
    if (!run.Act([&] {
          run.WritePicture(
              file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }))
      return false;
  }
  return true;
}

}  // namespace marrowfin::pipeline
