#pragma once
// Item rows in one order, for comparing lists whose rows come in an order of their own (the
// collector's page readers append as their pages come).

#include <algorithm>
#include <tuple>
#include <vector>

#include "itemlist/item_list.h"

namespace marrowfin::testing {

/// rows sorted by offer id, then name, price and address.
inline std::vector<itemlist::ItemRow> SortedRows(std::vector<itemlist::ItemRow> rows) {
  std::sort(rows.begin(), rows.end(), [](const itemlist::ItemRow& a, const itemlist::ItemRow& b) {
    return std::tie(a.offerId, a.name, a.price, a.address) <
           std::tie(b.offerId, b.name, b.price, b.address);
  });
  return rows;
}

}  // namespace marrowfin::testing
