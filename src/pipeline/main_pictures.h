#pragma once
// The item's main pictures: downloaded side by side (as the run's picture concurrency allows)
// into the picture folder under generated names, and the picture field that names them in the
// package.
//
// Thread safety: runs on its worker's thread; picture names are kept unique across the run's
// workers under the run's lock.

#include <string_view>

#include "package/offer_record.h"
#include "text/text.h"

namespace marrowfin::pipeline {

struct WorkerContext;

/// The picture entry of one picture: name + ":1:" + position + ":|;".
text::Text PictureEntry(std::string_view name, int position);

/// Downloads the imageList pictures of the worker's document (removing the imageList elements),
/// then, picture by picture in document order, logs one line, names it and saves it as the run's
/// pictureFolder/name + the picture extension of the package kind chosen now (".tbi", ".ali" for
/// the Business Assistant package), empty downloads as empty files, and sets
/// record.pictureField; false when the run was stopped meanwhile (the worker must then end).
bool SaveMainPictures(WorkerContext& worker, package::OfferRecord& record);

}  // namespace marrowfin::pipeline
