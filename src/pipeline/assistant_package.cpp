/*
 * Builds the assistant package: a UTF-16LE file whose header names 25 tab-separated columns, with
 * one record per item. Each record is formatted in GBK by FormatAssistantRecord and is converted
 * to UTF-16LE only when the file is written. The header is converted once, on first use, and
 * cached. The order of the 25 fields in FormatAssistantRecord must match the order of the column
 * names in the header, because nothing ties the two together but their positions.
 */
#include "pipeline/assistant_package.h"

#include <string_view>

#include "pipeline/package_fields.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

using text::Text;

}  // namespace

const std::string& AssistantPackageHeader() {
  static const std::string kHeader = [] {
    // The three header lines end in a bare "\n", unlike records, which end in "\r\n". The second
    // line holds the column keys and the third their captions, in the same order as the fields of
    // a record.
    const Text lines = GBK(
        "appname:alizhuli;version:6.2.9.11627;loginid:kvr\n"
        "offerId\tsubject\tpostCategryId\timageList\tsendGoodsAddressId\tfreightTemplateId\t"
        "termOfferProcess\tdetails\tdetails(sub)\tproductFeatureList\tcustomizedFeatureList\t"
        "skuArray\tskuPics\tproductUnitWeight\tamount\tamountOnSale\tpriceRanges\tunitPrice\t"
        "isSupportOnlineTrade\tisSupportMix\tisSkuOffer\tisSkuTradeSupported\tisProcessingOffer\t"
        "isPicAuthOffer\tisPriceAuthOffer\n"
        "产品ID\t标题\t类目\t产品图片\t发货地址\t运费设置\t有效期\t产品详情\t产品详情（sub）\t"
        "产品属性\t自定义类目属性\tSKU属性\tSKU图片\t单位重量\t供货总量\t可售数量\t价格区间\t单价\t"
        "是否支持网上交易\t是否支持混批\t是否SKU信息\t是否规格报价\t是否加工定制\t是否图片授权\t"
        "是否价格授权\n");
    // The byte order mark for UTF-16LE comes first, followed by the converted GBK lines.
    return std::string("\xFF\xFE", 2) + text::GbkToUtf16LeBytes(lines);
  }();
  return kHeader;
}

Text FormatAssistantRecord(const OfferRecord& record) {
  // The columns with no field of OfferRecord get fixed values, such as "0" for unitPrice and "1"
  // for isSupportOnlineTrade and isSkuOffer, so every record has exactly 25 fields.
  const Text fields[25] = {
      PlainField(record.offerId, '\t'),            // offerId
      QuotedField(record.title),                   // subject
      PlainField(record.postCategryId, '\t'),      // postCategryId
      QuotedField(record.pictureField),            // imageList
      PlainField(record.sendGoodsId, '\t'),        // sendGoodsAddressId
      PlainField(record.freightTemplateId, '\t'),  // freightTemplateId
      PlainField(record.termOfferProcess, '\t'),   // termOfferProcess
      QuotedField(record.description, true),       // details
      MarkerEnclosed(""),                          // details(sub)
      QuotedField(record.featureMap, true),        // productFeatureList
      "0",                                         // customizedFeatureList
      QuotedField(record.skuList, true),           // skuArray
      QuotedField(record.skuPictureMap, true),     // skuPics
      PlainField(record.productUnitWeight, '\t'),  // productUnitWeight
      PlainField(record.amount, '\t'),             // amount
      PlainField(record.amountOnSale, '\t'),       // amountOnSale
      SelfQuotedField(record.priceRangeText),      // priceRanges: carries its own quotes
      "0",                                         // unitPrice
      "1",                                         // isSupportOnlineTrade
      "0",                                         // isSupportMix
      "1",                                         // isSkuOffer
      "0",                                         // isSkuTradeSupported
      "0",                                         // isProcessingOffer
      "0",                                         // isPicAuthOffer
      "0",                                         // isPriceAuthOffer
  };
  // Reserves the exact length: 24 tabs between 25 fields, plus 2 bytes for "\r\n". For example,
  // fields totalling 300 bytes make a line of 326.
  std::size_t size = 2 + 24;
  for (const Text& field : fields) size += field.size();
  Text line;
  line.reserve(size);
  for (std::size_t i = 0; i < 25; ++i) {
    if (i != 0) line += '\t';
    line += fields[i];
  }
  line += "\r\n";
  return line;
}

bool WriteAssistantPackage(const PackageBody& body, const std::filesystem::path& path) {
  // A record ends in "\r\n", which no conversion joins to the byte before it, so converting the
  // records one by one gives the conversion of the whole body.
  return WritePackageFile(
      path, AssistantPackageHeader(), body,
      [](std::string_view record) { return text::GbkToUtf16LeBytes(record); },
      std::string_view("\0\0", 2));
}

}  // namespace marrowfin::pipeline
