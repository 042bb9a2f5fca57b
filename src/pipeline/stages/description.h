#pragma once
// The item description: cleaning the answer's details into text that can stand inside a
// double-quoted package field, and the description pictures.
//
// Thread safety: CleanDescription is pure; ProcessDescriptionPictures runs on its worker's
// thread with that worker's matchers.

#include <filesystem>
#include <string_view>
#include <vector>

#include "package/offer_record.h"
#include "pipeline/item_outcome.h"
#include "pipeline/save_target.h"
#include "text/text.h"

namespace marrowfin::pipeline {

struct WorkerContext;

/// The details text with the answer's escaped entities replaced, commas made full-width, line
/// breaks removed and every double quote doubled (the result holds no "," and no LF).
text::Text CleanDescription(std::string_view details);

/// The name of an item's description picture folder: the title without "/", backslash, ".",
/// "%", " ", ":", double quotes and control characters (empty when the title holds nothing
/// else), cut after its last whole character that keeps the name on disk (UTF-8) within 255
/// bytes.
text::Text DescriptionFolderName(std::string_view title);

/// The start of the local addresses of the pictures in the description folder folderName, up to
/// the file name, as the description writes them: target.PictureFolderAddress(importFolder) +
/// "/" + AddressPart(folderName) + "/" with every double quote doubled (the description holds
/// its quotes doubled for the quoted package field).
text::Text LocalPictureAddressPrefix(const SaveTarget& target, std::string_view importFolder,
                                     std::string_view folderName);

/// Handles the pictures of record.description (already cleaned) as the picture settings say:
/// downloads them into pictureFolder/DescriptionFolderName(title)/ and points their addresses
/// at the files (LocalPictureAddressPrefix with the run's import folder), or removes or keeps the
/// addresses of pictures that could not be downloaded. The pictures of each pass are downloaded
/// side by side at the run's picture concurrency, a picture once when its type and its bytes come
/// from one address, and then handled one after the other in the order of the description. False
/// when the run was stopped meanwhile (the worker must then end). With "下载描述图片" unticked the
/// description stays as it is and nothing is logged. What became of the pictures is added to
/// counts when given, the files saved to files.
bool ProcessDescriptionPictures(WorkerContext& worker, package::OfferRecord& record,
                                DescriptionPictureCounts* counts = nullptr,
                                std::vector<std::filesystem::path>* files = nullptr);

/// The addresses ProcessDescriptionPictures will download first for description, as the two
/// picture boxes read now (none with "下载描述图片" unticked): fetched ahead, together with the
/// item's other pictures, they keep the worker's download slots full.
std::vector<text::Text> PlannedDescriptionDownloads(WorkerContext& worker,
                                                    const text::Text& description);

}  // namespace marrowfin::pipeline
