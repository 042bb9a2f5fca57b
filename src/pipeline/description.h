#pragma once
// The item description: cleaning the answer's details into text that can stand inside a
// double-quoted package field, and the description pictures.
//
// Thread safety: CleanDescription is pure; ProcessDescriptionPictures runs on its worker's
// thread with that worker's matchers.

#include <string_view>

#include "package/offer_record.h"
#include "pipeline/item_outcome.h"
#include "text/text.h"

namespace marrowfin::pipeline {

struct WorkerContext;

/// The details text with the answer's escaped entities replaced, commas made full-width, line
/// breaks removed and every double quote doubled (the result holds no "," and no LF).
text::Text CleanDescription(std::string_view details);

/// The name of an item's description picture folder: the title without "/", backslash, ".",
/// "%", " " and ":" (empty when the title holds nothing else), cut after its last whole
/// character that keeps the name on disk (UTF-8) within 255 bytes.
text::Text DescriptionFolderName(std::string_view title);

/// Handles the pictures of record.description (already cleaned) as the picture settings say:
/// downloads them into pictureFolder/DescriptionFolderName(title)/ and points their addresses
/// at the files ("file://" + absolute path), or removes or keeps the addresses of pictures that
/// could not be downloaded. The pictures of each pass are downloaded side by side at the run's
/// picture concurrency, a picture once when its type and its bytes come from one address, and
/// then handled one after the other in the order of the description. False when the run was
/// stopped meanwhile (the worker must then end). With "下载描述图片" unticked the description
/// stays as it is and nothing is logged. What became of the pictures is added to counts when
/// given.
bool ProcessDescriptionPictures(WorkerContext& worker, package::OfferRecord& record,
                                DescriptionPictureCounts* counts = nullptr);

}  // namespace marrowfin::pipeline
