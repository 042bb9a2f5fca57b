#pragma once
// The texts a package must hold, worked out for the package tests from the demo catalog's UTF-8
// texts without the code under test: the replacements are done in UTF-8, where no ASCII byte can
// be part of another character, so plain replacements do here what the program's
// character-stepping ones do in GBK. Also a plain reader of the Taobao package's CSV fields,
// and a strict one of whole CSV texts.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "text/gbk.h"

namespace marrowfin::testing {

/// text with every from replaced by to, left to right, replacements not searched again.
inline std::string ReplaceEvery(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

/// UTF-8 through GBK and back: what the program's reader makes of an answer text.
inline std::string AsRead(const std::string& utf8) {
  return text::GbkToUtf8(text::Utf8ToGbk(utf8));
}

/// The package title of an answer's subject (UTF-8).
inline std::string ExpectedTitle(const std::string& subject) {
  std::string title = AsRead(subject);
  title = ReplaceEvery(title, "&amp;", " ");
  title = ReplaceEvery(title, "amp;", "");
  title = ReplaceEvery(title, "&apos;", "'");
  for (const char* bad : {"*", "|", "<", ">", "?"}) title = ReplaceEvery(title, bad, " ");
  return title;
}

/// The description folder's name of a title (UTF-8).
inline std::string FolderName(std::string title) {
  for (const char* removed : {"/", "\\", ".", "%", " ", ":"})
    title = ReplaceEvery(title, removed, "");
  return title;
}

/// The pieces of text between occurrences of separator, in order.
inline std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos;) {
    out.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  out.push_back(text.substr(start));
  return out;
}

/// The package description of an answer's details (UTF-8) before any picture address is
/// rewritten.
inline std::string CleanedDescription(const std::string& details) {
  std::string description = AsRead(details);
  const std::pair<const char*, const char*> steps[] = {
      {"&quot;", "\"\""},   {",", "，"},          {"&lt;", "<"},        {"&gt;", ">"},
      {"&amp;nbsp;", " "},  {"&amp;ldquo;", "“"}, {"&amp;rdquo;", "”"}, {"&amp;hellip;", "…"},
      {"&amp;mdash;", "—"}, {"\r\n", ""},         {"\n", ""},           {"\"", "\"\""},
  };
  for (const auto& [from, to] : steps) description = ReplaceEvery(description, from, to);
  return description;
}

/// The Taobao Assistant package's three header lines (GBK), byte for byte as the system has
/// always written them.
inline std::string TaobaoHeader() {
  return text::Utf8ToGbk(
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

/// The fields of one line of separated values: separator (",": CSV) separates outside quotes,
/// "\"\"" inside quotes is one quote.
inline std::vector<std::string> SplitCsv(const std::string& line, char separator = ',') {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == separator && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

/// The records of a whole CSV text whose records end in "\r\n", read strictly: a quoted field
/// may hold anything ("\"\"" stands for one quote, line ends included); an unquoted field holds
/// no quote and no line end; a closing quote is followed by ",", or by "\r\n" that ends the
/// record. Nothing when the text breaks a rule or does not end a record at its end.
inline std::optional<std::vector<std::vector<std::string>>> ReadCsvStrictly(
    const std::string& csv) {
  std::vector<std::vector<std::string>> records;
  std::size_t at = 0;
  while (at < csv.size()) {
    std::vector<std::string> record;
    for (;;) {
      std::string field;
      if (at < csv.size() && csv[at] == '"') {
        for (++at;; ++at) {
          if (at >= csv.size()) return std::nullopt;  // the quote is never closed
          if (csv[at] != '"') {
            field += csv[at];
          } else if (at + 1 < csv.size() && csv[at + 1] == '"') {
            field += '"';
            ++at;
          } else {
            ++at;
            break;
          }
        }
      } else {
        while (at < csv.size() && csv[at] != ',' && csv[at] != '\r' && csv[at] != '\n') {
          if (csv[at] == '"') return std::nullopt;
          field += csv[at++];
        }
      }
      record.push_back(std::move(field));
      if (at < csv.size() && csv[at] == ',') {
        ++at;
        continue;
      }
      if (csv.compare(at, 2, "\r\n") != 0) return std::nullopt;
      at += 2;
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace marrowfin::testing
