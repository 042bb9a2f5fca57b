#include "pipeline/main_pictures.h"

#include <filesystem>
#include <string>

#include "pipeline/offer_extract.h"
#include "pipeline/package_body.h"
#include "pipeline/package_format.h"
#include "pipeline/run_context.h"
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

bool SaveMainPictures(WorkerContext& worker, OfferRecord& record) {
  RunContext& run = worker.run;
  const Text imageList = Text(kOfferBasePath) + "imageList";
  const Text address = imageList + "/originalImageURI";
  const std::string_view extension = run.Format().pictureExtension;
  const Text& folder = run.PictureFolder();
  record.pictureField.clear();
  for (int k = 1; worker.document.CountChildren(imageList) != 0; ++k) {
    if (!run.Log(GBK("  正在下载 第：") + std::to_string(k) + GBK("  张 宝贝主图数据... ")))
      return false;
    const Text name = UniquePictureName(run, text::TimestampText() + record.title + record.offerId,
                                        folder, extension);
    record.pictureField += PictureEntry(name, k - 1);
    const text::Bytes bytes = run.network().DownloadBytes(worker.document.GetNodeText(address));
    const std::filesystem::path file = text::GbkToPath(folder + "/" + name + Text(extension));
    // A failed write is counted for the run's outcome; the entry stays and the package names a
    // missing file.
    if (!run.Act([&] {
          run.WritePicture(
              file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }))
      return false;
    worker.document.RemoveNode(imageList);
  }
  return true;
}

}  // namespace marrowfin::pipeline
