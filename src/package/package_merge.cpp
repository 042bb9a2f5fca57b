#include "package/package_merge.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace marrowfin::package {
namespace {

bool Consistent(const IdentifiedRecords& records) {
  return records.body.ok() &&
         static_cast<std::size_t>(records.body.RecordCount()) == records.offerIds.size();
}

}  // namespace

PackageMergeCounts MergePackageRecords(IdentifiedRecords earlier, IdentifiedRecords fresh,
                                       PackageBody& merged) {
  merged.Clear();
  PackageMergeCounts counts;
  if (!Consistent(earlier) || !Consistent(fresh)) return counts;

  // Only the offer ids are held in memory; the records stay in the bodies' spools and are
  // copied one at a time.
  std::unordered_map<std::string_view, int> newest;
  for (int i = 0; i < fresh.body.RecordCount(); ++i) {
    const std::string_view id = fresh.offerIds[static_cast<std::size_t>(i)];
    if (!id.empty()) newest[id] = i;
  }
  std::string record;
  const auto copy = [&](const PackageBody& from, int index) {
    return from.ReadRecord(index, record) && merged.AppendFinal(record);
  };
  const auto fail = [&merged] {
    merged.Clear();
    return PackageMergeCounts{};
  };

  std::unordered_set<std::string_view> placed;
  for (int i = 0; i < earlier.body.RecordCount(); ++i) {
    const std::string_view id = earlier.offerIds[static_cast<std::size_t>(i)];
    if (!id.empty() && !placed.insert(id).second) continue;
    const auto made = id.empty() ? newest.end() : newest.find(id);
    const bool replace = made != newest.end();
    if (!(replace ? copy(fresh.body, made->second) : copy(earlier.body, i))) return fail();
    ++(replace ? counts.replaced : counts.kept);
  }
  for (int i = 0; i < fresh.body.RecordCount(); ++i) {
    const std::string_view id = fresh.offerIds[static_cast<std::size_t>(i)];
    if (!id.empty() && !placed.insert(id).second) continue;
    if (!copy(fresh.body, id.empty() ? i : newest.at(id))) return fail();
    ++counts.added;
  }
  // Every record of either body was copied once (a replacement uses one of each) or left out.
  counts.dropped = earlier.body.RecordCount() + fresh.body.RecordCount() - counts.kept -
                   2 * counts.replaced - counts.added;
  counts.ok = true;
  return counts;
}

}  // namespace marrowfin::package
