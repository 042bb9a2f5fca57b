#include "package/assistant_package.h"

#include <string_view>

#include "package/package_columns.h"
#include "text/gbk.h"

namespace marrowfin::package {
namespace {

constexpr char kAssistantSeparator = '\t';
// One UTF-16 NUL after the last record.
constexpr std::string_view kAssistantTrailer("\0\0", 2);

}  // namespace

const std::string& AssistantPackageHeader() {
  static const std::string kHeader =
      std::string("\xFF\xFE", 2) +
      text::GbkToUtf16LeBytes("appname:alizhuli;version:6.2.9.11627;loginid:kvr\n" +
                              ColumnHeaderLines(AssistantColumns(), '\t', "\n"));
  return kHeader;
}

text::Text FormatAssistantRecord(const OfferRecord& record) {
  return FormatColumns(AssistantColumns(), kAssistantSeparator, record);
}

bool WriteAssistantPackage(const PackageBody& body, const std::filesystem::path& path) {
  // A record ends in "\r\n", which no conversion joins to the byte before it, so converting the
  // records one by one gives the conversion of the whole body.
  return WritePackageFile(
      path, AssistantPackageHeader(), body,
      [](std::string_view record) { return text::GbkToUtf16LeBytes(record); }, kAssistantTrailer);
}

const PackageLayout& AssistantPackageLayout() {
  static const PackageLayout kLayout = {
      .header = AssistantPackageHeader(),
      .trailer = kAssistantTrailer,
      .separator = kAssistantSeparator,
      .fieldCount = AssistantColumns().size(),
      .offerIdField = ColumnOf(AssistantColumns(), &OfferRecord::offerId),
      .utf16 = true,
      .pictureField = ColumnOf(AssistantColumns(), &OfferRecord::pictureField),
      .descriptionField = ColumnOf(AssistantColumns(), &OfferRecord::description),
  };
  return kLayout;
}

PackageReadResult ReadAssistantPackage(const std::filesystem::path& path, PackageBody& body,
                                       std::vector<text::Text>& offerIds) {
  return ReadPackageRecords(path, AssistantPackageLayout(), body, offerIds);
}

}  // namespace marrowfin::package
