#pragma once
// The item's main pictures: downloaded side by side (as the run's picture concurrency allows)
// into the picture folder under generated names, and the picture field that names them in the
// package.
//
// Thread safety: runs on its worker's thread; picture names are kept unique across the run's
// workers under the run's lock.

#include <filesystem>
#include <string_view>
#include <vector>

#include "package/offer_record.h"
#include "text/text.h"

namespace marrowfin::api {
class XmlDocument;
}

namespace marrowfin::pipeline {

struct WorkerContext;

/// The picture entry of one picture: name + ":1:" + position + ":|;".
text::Text PictureEntry(std::string_view name, int position);

/// How saving an item's main pictures ended.
enum class MainPicturesResult {
  /// Every picture that came is saved and named in the picture field (none when the item has
  /// none).
  kSaved,
  /// The item has main pictures and not one of them came: no file, an empty picture field.
  kNoneSaved,
  /// The run was stopped meanwhile; the worker must end.
  kStopped,
};

/// An item's main pictures after SaveMainPictures.
struct MainPictures {
  MainPicturesResult result = MainPicturesResult::kSaved;
  /// The pictures that did not come (left out of the picture field).
  int missing = 0;
  /// The files of the pictures named in the picture field, in its order.
  std::vector<std::filesystem::path> files;
};

/// Downloads the imageList pictures of the worker's document (removing the imageList elements),
/// asking once more, in one batch, for those that did not come (no answer, a time-out, an empty
/// body); then, picture by picture in document order, logs one line, and saves a picture that
/// came as the run's pictureFolder/name + the picture extension of the package kind chosen now
/// (".tbi", ".ali" for the Business Assistant package) under an entry of the next position from
/// 0, or logs why it did not come and leaves it out (no file, no entry). Sets record.pictureField.
MainPictures SaveMainPictures(WorkerContext& worker, package::OfferRecord& record);
/// SaveMainPictures for the addresses TakeMainPictureAddresses took from the document.
MainPictures SaveMainPictures(WorkerContext& worker, package::OfferRecord& record,
                              const std::vector<text::Text>& addresses);

/// The addresses of the document's imageList pictures, in order; their elements are removed.
std::vector<text::Text> TakeMainPictureAddresses(api::XmlDocument& document);

}  // namespace marrowfin::pipeline
