/*
 * Holds the column tables of the two package formats and builds records and header lines from
 * them. Small constexpr helpers make each table entry: the fixed kinds leave field null, and the
 * field kinds leave fixedText empty. ColumnField chooses the formatter for one column by its
 * ColumnValue. FormatColumns and ColumnHeaderLines walk a table in order, so a record and its
 * header share one column order. ColumnOf finds the index of the column that reads a given field,
 * which is how a layout locates the offerId, picture and description fields.
 */
#include "package/package_columns.h"

#include "package/package_fields.h"
#include "text/gbk.h"

namespace marrowfin::package {
namespace {

using text::Text;
using Field = Text OfferRecord::*;

constexpr PackageColumn Fixed(std::string_view name, std::string_view caption,
                              std::string_view fixedText) {
  return {name, caption, ColumnValue::kFixed, nullptr, fixedText};
}
// With the default empty fixedText this gives "|*||*|", an empty quoted field, unlike Fixed with
// "", which leaves nothing between the separators.
constexpr PackageColumn FixedQuoted(std::string_view name, std::string_view caption,
                                    std::string_view fixedText = {}) {
  return {name, caption, ColumnValue::kFixedQuoted, nullptr, fixedText};
}
constexpr PackageColumn Plain(std::string_view name, std::string_view caption, Field field) {
  return {name, caption, ColumnValue::kPlain, field};
}
constexpr PackageColumn Quoted(std::string_view name, std::string_view caption, Field field) {
  return {name, caption, ColumnValue::kQuoted, field};
}
constexpr PackageColumn QuotedDoubled(std::string_view name, std::string_view caption,
                                      Field field) {
  return {name, caption, ColumnValue::kQuotedDoubled, field};
}
constexpr PackageColumn SelfQuoted(std::string_view name, std::string_view caption, Field field) {
  return {name, caption, ColumnValue::kSelfQuoted, field};
}

// The entry order is the file's column order. Captions are UTF-8 here and become GBK only in
// ColumnHeaderLines.
constexpr PackageColumn kTaobaoColumns[] = {
    Quoted("title", "宝贝名称", &OfferRecord::title),
    Fixed("cid", "宝贝类目", ""),
    FixedQuoted("seller_cids", "店铺类目"),
    Fixed("stuff_status", "新旧程度", "1"),
    FixedQuoted("location_state", "省"),
    FixedQuoted("location_city", "城市"),
    Fixed("item_type", "出售方式", "1"),
    Plain("price", "宝贝价格", &OfferRecord::retailPrice),
    Fixed("auction_increment", "加价幅度", "0"),
    Plain("num", "宝贝数量", &OfferRecord::amount),
    Fixed("valid_thru", "有效期", ""),
    Fixed("freight_payer", "运费承担", ""),
    Fixed("post_fee", "平邮", ""),
    Fixed("ems_fee", "EMS", ""),
    Fixed("express_fee", "快递", ""),
    Fixed("has_invoice", "发票", "0"),
    Fixed("has_warranty", "保修", ""),
    Fixed("approve_status", "放入仓库", "1"),
    Fixed("has_showcase", "橱窗推荐", "0"),
    FixedQuoted("list_time", "开始时间"),
    QuotedDoubled("description", "宝贝描述", &OfferRecord::description),
    FixedQuoted("cateProps", "宝贝属性"),
    Fixed("postage_id", "邮费模版ID", "0"),
    Fixed("has_discount", "会员打折", "0"),
    FixedQuoted("modified", "修改时间"),
    Fixed("upload_fail_msg", "上传状态", ""),
    Fixed("picture_status", "图片状态", ""),
    Fixed("auction_point", "返点比例", "0"),
    Quoted("picture", "新图片", &OfferRecord::pictureField),
    FixedQuoted("video", "视频"),
    FixedQuoted("skuProps", "销售属性组合", ";"),
    FixedQuoted("inputPids", "用户输入ID串"),
    FixedQuoted("inputValues", "用户输入名-值对"),
    FixedQuoted("outer_id", "商家编码"),
    FixedQuoted("propAlias", "销售属性别名"),
    Fixed("auto_fill", "代充类型", "0"),
    Plain("num_id", "数字ID", &OfferRecord::offerId),
    Fixed("local_cid", "本地ID", "0"),
    Fixed("navigation_type", "宝贝分类", "2"),
    Fixed("user_name", "账户名称", ""),
    Fixed("syncStatus", "宝贝状态", "1"),
    Fixed("is_lighting_consigment", "闪电发货", "0"),
    Fixed("is_xinpin", "新品", "0"),
    Fixed("foodparame", "食品专项", ""),
    FixedQuoted("features", "尺码库"),
    Fixed("item_size", "物流体积", ""),
    Plain("item_weight", "物流重量", &OfferRecord::productUnitWeight),
    FixedQuoted("wireless_desc", "无线详情"),
};
// A column added or removed without updating the count stated in the header fails the build.
static_assert(std::size(kTaobaoColumns) == 48);

// ColumnOf over this table gives offerId 0, pictureField 3 and description 7, the indices
// AssistantPackageLayout records for reading files back.
constexpr PackageColumn kAssistantColumns[] = {
    Plain("offerId", "产品ID", &OfferRecord::offerId),
    Quoted("subject", "标题", &OfferRecord::title),
    Plain("postCategryId", "类目", &OfferRecord::postCategryId),
    Quoted("imageList", "产品图片", &OfferRecord::pictureField),
    Plain("sendGoodsAddressId", "发货地址", &OfferRecord::sendGoodsId),
    Plain("freightTemplateId", "运费设置", &OfferRecord::freightTemplateId),
    Plain("termOfferProcess", "有效期", &OfferRecord::termOfferProcess),
    QuotedDoubled("details", "产品详情", &OfferRecord::description),
    FixedQuoted("details(sub)", "产品详情（sub）"),
    QuotedDoubled("productFeatureList", "产品属性", &OfferRecord::featureMap),
    Fixed("customizedFeatureList", "自定义类目属性", "0"),
    QuotedDoubled("skuArray", "SKU属性", &OfferRecord::skuList),
    QuotedDoubled("skuPics", "SKU图片", &OfferRecord::skuPictureMap),
    Plain("productUnitWeight", "单位重量", &OfferRecord::productUnitWeight),
    Plain("amount", "供货总量", &OfferRecord::amount),
    Plain("amountOnSale", "可售数量", &OfferRecord::amountOnSale),
    // The price-range text of extraction carries its own enclosing quotes.
    SelfQuoted("priceRanges", "价格区间", &OfferRecord::priceRangeText),
    Fixed("unitPrice", "单价", "0"),
    Fixed("isSupportOnlineTrade", "是否支持网上交易", "1"),
    Fixed("isSupportMix", "是否支持混批", "0"),
    Fixed("isSkuOffer", "是否SKU信息", "1"),
    Fixed("isSkuTradeSupported", "是否规格报价", "0"),
    Fixed("isProcessingOffer", "是否加工定制", "0"),
    Fixed("isPicAuthOffer", "是否图片授权", "0"),
    Fixed("isPriceAuthOffer", "是否价格授权", "0"),
};
// Like the Taobao check, this keeps the table at the 25 columns the header promises.
static_assert(std::size(kAssistantColumns) == 25);

Text ColumnField(const PackageColumn& column, char separator, const OfferRecord& record) {
  switch (column.value) {
    case ColumnValue::kFixed:
      return Text(column.fixedText);
    case ColumnValue::kFixedQuoted:
      return MarkerEnclosed(column.fixedText);
    case ColumnValue::kPlain:
      // The separator is passed on so that a value holding it gets quoted. For example, amount
      // "12" stays 12, while "1<TAB>2" becomes |*|1<TAB>2|*|.
      return PlainField(record.*column.field, separator);
    case ColumnValue::kQuoted:
      return QuotedField(record.*column.field);
    case ColumnValue::kQuotedDoubled:
      // quotesDoubled keeps a doubled quote run as it is and pads an odd run by one quote; kQuoted
      // instead doubles every quote.
      return QuotedField(record.*column.field, true);
    case ColumnValue::kSelfQuoted:
      return SelfQuotedField(record.*column.field);
  }
  // Reached only for a value outside the enumeration, which yields an empty field.
  return {};
}

}  // namespace

std::span<const PackageColumn> TaobaoColumns() { return kTaobaoColumns; }

std::span<const PackageColumn> AssistantColumns() { return kAssistantColumns; }

// A linear scan in which the first matching column wins. In the Taobao table, retailPrice gives 7.
// A field that no column reads gives columns.size(), which callers must compare against.
std::size_t ColumnOf(std::span<const PackageColumn> columns, Text OfferRecord::*field) {
  std::size_t index = 0;
  while (index < columns.size() && columns[index].field != field) ++index;
  return index;
}

Text ColumnHeaderLines(std::span<const PackageColumn> columns, char separator,
                       std::string_view lineEnd) {
  Text names;
  Text captions;
  for (const PackageColumn& column : columns) {
    // A separator goes before every column but the first, found by comparing the entry's address
    // with the span's start.
    if (&column != columns.data()) {
      names += separator;
      captions += separator;
    }
    names += column.name;
    captions += column.caption;
  }
  // Each line is converted to GBK whole, and lineEnd is appended unconverted. For a tab separator
  // and "\n", the names line reads offerId<TAB>subject<TAB>… followed by LF.
  return text::Utf8ToGbk(names) + Text(lineEnd) + text::Utf8ToGbk(captions) + Text(lineEnd);
}

// The record still carries field markers; PackageBody::Append turns them into double quotes. A
// table of n columns yields n-1 separators outside the fields' own text, then CR LF.
Text FormatColumns(std::span<const PackageColumn> columns, char separator,
                   const OfferRecord& record) {
  Text line;
  for (const PackageColumn& column : columns) {
    if (&column != columns.data()) line += separator;
    line += ColumnField(column, separator, record);
  }
  line += "\r\n";
  return line;
}

}  // namespace marrowfin::package
