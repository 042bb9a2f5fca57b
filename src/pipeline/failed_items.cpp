#include "pipeline/failed_items.h"

#include <algorithm>
#include <system_error>

#include "itemlist/list_export.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {

bool MayPassOnRetry(FailureReason reason) {
  switch (reason) {
    case FailureReason::kNoAnswer:
    case FailureReason::kAnswerNotLoadable:
    case FailureReason::kErrorAnswer:
    case FailureReason::kNoMainPictures:
      return true;
    case FailureReason::kEmptyTitle:
    case FailureReason::kRecordNotStored:
      return false;
  }
  return false;
}

text::Text FailureReasonText(FailureReason reason) {
  switch (reason) {
    case FailureReason::kNoAnswer:
      return GBK("无应答");
    case FailureReason::kAnswerNotLoadable:
      return GBK("应答无法读取");
    case FailureReason::kErrorAnswer:
      return GBK("接口返回错误");
    case FailureReason::kEmptyTitle:
      return GBK("标题为空");
    case FailureReason::kNoMainPictures:
      return GBK("主图全部下载失败");
    case FailureReason::kRecordNotStored:
      return GBK("记录未能保存");
  }
  return {};
}

itemlist::ItemRow RowOf(const ClaimedItem& item) {
  return itemlist::ItemRow{item.name, item.price, item.address, item.offerId};
}

text::Text FailedListPath(const SaveTarget& target) {
  return target.saveFolder + target.baseName + ".failed.txt";
}

bool WriteFailedList(const std::filesystem::path& path, const std::vector<ItemFailure>& failures) {
  std::vector<ItemFailure> inOrder = failures;
  // The workers finish items in any order; the file keeps the order of the list they came from.
  std::stable_sort(inOrder.begin(), inOrder.end(), [](const ItemFailure& a, const ItemFailure& b) {
    return a.itemNumber < b.itemNumber;
  });
  std::vector<itemlist::ItemRow> rows;
  rows.reserve(inOrder.size());
  for (const ItemFailure& failure : inOrder) rows.push_back(RowOf(failure.item));
  // The one place the failed list is written: the list-file writer gives it the same form as
  // "导出列表" does.
  return itemlist::WriteListFile(path, rows);
}

bool RemoveFailedList(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
  return !error && !std::filesystem::exists(path, error);
}

}  // namespace marrowfin::pipeline
