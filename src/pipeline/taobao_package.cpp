/*
 * Builds the Taobao package file: a three-line header (a version line, the 48 column names, and
 * the same columns named in Chinese), then one comma-separated line of 48 fields per record.
 * WritePackageFile writes the header ahead of the body. Only the title, prices, amount,
 * description, picture field, offer id and weight come from the record; every other column is a
 * fixed value. The field order in FormatTaobaoRecord has to follow the column order of the header
 * exactly, or values land under the wrong names.
 */
#include "pipeline/taobao_package.h"

#include "pipeline/package_fields.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

using text::Text;

}  // namespace

const Text& TaobaoPackageHeader() {
  // Each header line ends in CR LF, as the record lines do; the version line is padded with commas
  // so it spans the same columns.
  return GBK(
      "version 1.00,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n"
      "title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,"
      "auction_increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,"
      "has_warranty,approve_status,has_showcase,list_time,description,cateProps,postage_id,"
      "has_discount,modified,upload_fail_msg,picture_status,auction_point,picture,video,skuProps,"
      "inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_cid,navigation_type,"
      "user_name,syncStatus,is_lighting_consigment,is_xinpin,foodparame,features,item_size,"
      "item_weight,wireless_desc\r\n"
      "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,"
      "运费承担,平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,邮费模版ID,"
      "会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,销售属性组合,用户输入ID串,"
      "用户输入名-值对,商家编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,账户名称,宝贝状态,"
      "闪电发货,新品,食品专项,尺码库,物流体积,物流重量,无线详情\r\n");
}

Text FormatTaobaoRecord(const OfferRecord& record) {
  const Text emptyQuoted = MarkerEnclosed("");
  // The array order is the column order of the header's second line; fields set to "" leave their
  // column blank, while emptyQuoted fills it with the empty value as MarkerEnclosed writes it.
  const Text fields[48] = {
      QuotedField(record.title),                  // title
      "",                                         // cid
      emptyQuoted,                                // seller_cids
      "1",                                        // stuff_status
      emptyQuoted,                                // location_state
      emptyQuoted,                                // location_city
      "1",                                        // item_type
      PlainField(record.retailPrice, ','),        // price
      "0",                                        // auction_increment
      PlainField(record.amount, ','),             // num
      "",                                         // valid_thru
      "",                                         // freight_payer
      "",                                         // post_fee
      "",                                         // ems_fee
      "",                                         // express_fee
      "0",                                        // has_invoice
      "",                                         // has_warranty
      "1",                                        // approve_status
      "0",                                        // has_showcase
      emptyQuoted,                                // list_time
      QuotedField(record.description, true),      // description (its quotes already doubled)
      emptyQuoted,                                // cateProps
      "0",                                        // postage_id
      "0",                                        // has_discount
      emptyQuoted,                                // modified
      "",                                         // upload_fail_msg
      "",                                         // picture_status
      "0",                                        // auction_point
      QuotedField(record.pictureField),           // picture
      emptyQuoted,                                // video
      MarkerEnclosed(";"),                        // skuProps
      emptyQuoted,                                // inputPids
      emptyQuoted,                                // inputValues
      emptyQuoted,                                // outer_id
      emptyQuoted,                                // propAlias
      "0",                                        // auto_fill
      PlainField(record.offerId, ','),            // num_id
      "0",                                        // local_cid
      "2",                                        // navigation_type
      "",                                         // user_name
      "1",                                        // syncStatus
      "0",                                        // is_lighting_consigment
      "0",                                        // is_xinpin
      "",                                         // foodparame
      emptyQuoted,                                // features
      "",                                         // item_size
      PlainField(record.productUnitWeight, ','),  // item_weight
      emptyQuoted,                                // wireless_desc
  };
  // 47 commas between the 48 fields plus 2 bytes for CR LF, added to the field lengths, lets the
  // line be reserved once: fields totalling 300 bytes reserve 349.
  std::size_t size = 2 + 47;
  for (const Text& field : fields) size += field.size();
  Text line;
  line.reserve(size);
  for (std::size_t i = 0; i < 48; ++i) {
    // A comma goes before every field but the first, so no trailing comma is written.
    if (i != 0) line += ',';
    line += fields[i];
  }
  line += "\r\n";
  return line;
}

bool WriteTaobaoPackage(const PackageBody& body, const std::filesystem::path& path) {
  // Returns whatever WritePackageFile reports for writing the file.
  return WritePackageFile(path, TaobaoPackageHeader(), body);
}

}  // namespace marrowfin::pipeline
