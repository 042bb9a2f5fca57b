/*
 * Holds the one table of package formats, one row per PackageKind, and answers lookups by kind, by
 * settings number and by command-line name with linear scans over it. Every lookup walks the rows
 * in table order, so the first matching row wins, and that order is also the one PackageFormats
 * hands the configuration page. An unknown settings number falls back to the Taobao row, while an
 * unknown command-line name gives null.
 */
#include "package/package_format.h"

#include "package/assistant_package.h"
#include "package/taobao_package.h"
#include "settings/settings.h"

namespace marrowfin::package {
namespace {

// The Business Assistant row leaves usesPriceRule at its default false, so its prices stay as the
// offer gives them.
constexpr PackageFormat kFormats[] = {
    {
        .kind = PackageKind::kTaobaoAssistant,
        .settingValue = settings::kTaobaoAssistantPackage,
        .cliName = "taobao",
        .optionCaption = "生成淘宝助理5.X数据",
        .extractedFields = {.retailPrice = true},
        .usesPriceRule = true,
        .pictureExtension = ".tbi",
        .header = TaobaoPackageHeader,
        .formatRecord = FormatTaobaoRecord,
        .writePackage = WriteTaobaoPackage,
        .readPackage = ReadTaobaoPackage,
        .layout = TaobaoPackageLayout,
    },
    {
        .kind = PackageKind::kBusinessAssistant,
        .settingValue = settings::kBusinessAssistantPackage,
        .cliName = "assistant",
        .optionCaption = "生成阿里巴巴商机助理数据包(暂不可用)",
        .extractedFields = {.businessAssistant = true},
        .pictureExtension = ".ali",
        .header = AssistantPackageHeader,
        .formatRecord = FormatAssistantRecord,
        .writePackage = WriteAssistantPackage,
        .readPackage = ReadAssistantPackage,
        .layout = AssistantPackageLayout,
    },
};

}  // namespace

std::span<const PackageFormat> PackageFormats() { return kFormats; }

const PackageFormat& FormatOf(PackageKind kind) {
  for (const PackageFormat& format : kFormats)
    if (format.kind == kind) return format;
  return kFormats[0];  // every kind has its row; this is never reached
}

PackageKind PackageKindFromSetting(int packageType) {
  for (const PackageFormat& format : kFormats)
    if (format.settingValue == packageType) return format.kind;
  return PackageKind::kTaobaoAssistant;
}

int PackageTypeSetting(PackageKind kind) { return FormatOf(kind).settingValue; }

// The comparison is exact and case-sensitive: "Taobao" finds nothing, only "taobao" does.
const PackageFormat* FindFormatByCliName(std::string_view name) {
  for (const PackageFormat& format : kFormats)
    if (format.cliName == name) return &format;
  return nullptr;
}

}  // namespace marrowfin::package
