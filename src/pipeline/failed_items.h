#pragma once
// The failed items of a run after the workers are done with them: which of them a retry round
// runs again, how the user is told why an item failed, and the list file of the items that
// failed for good, written beside the package so that the user can import it and run them again.
//
// Thread safety: every function may run on any thread; the two file functions touch only the
// file they are given.

#include <filesystem>
#include <vector>

#include "itemlist/item_list.h"
#include "pipeline/item_outcome.h"
#include "pipeline/save_target.h"
#include "text/text.h"

namespace marrowfin::pipeline {

/// True for the reasons another attempt may clear (no answer, an answer that could not be read,
/// error answers with every credential, main pictures none of which came); false for an empty title
/// and a record the package body would not take, which asking again would not change.
bool MayPassOnRetry(FailureReason reason);

/// The reason as the user reads it (GBK): "无应答", "应答无法读取", "接口返回错误", "标题为空",
/// "主图全部下载失败" or "记录未能保存".
text::Text FailureReasonText(FailureReason reason);

/// The list row of a claimed item (its four cells as the worker read them).
itemlist::ItemRow RowOf(const ClaimedItem& item);

/// The file of the failed items of a run saving to target: saveFolder + baseName + ".failed.txt"
/// (GBK).
text::Text FailedListPath(const SaveTarget& target);

/// Writes failures as a list file (one line per item, in the order of their item numbers) to
/// path, replacing what was there; false when it could not be written.
bool WriteFailedList(const std::filesystem::path& path, const std::vector<ItemFailure>& failures);

/// Removes the failed list an earlier run left at path; true when no file is there afterwards.
bool RemoveFailedList(const std::filesystem::path& path);

}  // namespace marrowfin::pipeline
