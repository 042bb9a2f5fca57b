/*
 * Gives the Taobao package format its header, record writer, file writer and read-back layout, all
 * derived from one column table and one separator. The header and the layout are built once on
 * first use, so the reader and the writer agree on the header bytes, the field count and the field
 * positions.
 */
#include "package/taobao_package.h"

#include "package/package_columns.h"

namespace marrowfin::package {
namespace {

constexpr char kTaobaoSeparator = ',';

}  // namespace

const text::Text& TaobaoPackageHeader() {
  // The first line names the format in its first field and leaves the other fields empty.
  static const text::Text kHeader = "version 1.00" + text::Text(TaobaoColumns().size() - 1, ',') +
                                    "\r\n" + ColumnHeaderLines(TaobaoColumns(), ',', "\r\n");
  return kHeader;
}

text::Text FormatTaobaoRecord(const OfferRecord& record) {
  return FormatColumns(TaobaoColumns(), kTaobaoSeparator, record);
}

bool WriteTaobaoPackage(const PackageBody& body, const std::filesystem::path& path) {
  return WritePackageFile(path, TaobaoPackageHeader(), body);
}

const PackageLayout& TaobaoPackageLayout() {
  // No trailer is set and utf16 stays false: the file ends with its last record's "\r\n", and
  // records are read as GBK bytes. The field numbers come from the same table that
  // FormatTaobaoRecord writes.
  static const PackageLayout kLayout = {
      .header = TaobaoPackageHeader(),
      .separator = kTaobaoSeparator,
      .fieldCount = TaobaoColumns().size(),
      .offerIdField = ColumnOf(TaobaoColumns(), &OfferRecord::offerId),
      .pictureField = ColumnOf(TaobaoColumns(), &OfferRecord::pictureField),
      .descriptionField = ColumnOf(TaobaoColumns(), &OfferRecord::description),
  };
  return kLayout;
}

PackageReadResult ReadTaobaoPackage(const std::filesystem::path& path, PackageBody& body,
                                    std::vector<text::Text>& offerIds) {
  return ReadPackageRecords(path, TaobaoPackageLayout(), body, offerIds);
}

}  // namespace marrowfin::package
