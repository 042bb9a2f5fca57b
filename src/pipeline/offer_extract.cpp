/*
 * Reads one offer's fields from its XML answer into an OfferRecord. For the Business Assistant
 * package, it also builds the feature map, SKU list, SKU picture map and price-range text from the
 * answer's repeated elements. Repeated elements are walked destructively: each loop reads the
 * first element at a path and removes it, so the next becomes first, until one without children is
 * left. ExtractOffer therefore changes the document, and any single-value read of such a path must
 * come before the walk.
 */
#include "pipeline/offer_extract.h"

#include <string>
#include <vector>

#include "api/xml_document.h"
#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

using text::Text;

// Two double quotes: the record fields that hold these values are themselves quoted.
constexpr std::string_view kQ = "\"\"";

Text Path(std::string_view tail) {
  Text path(kOfferBasePath);
  path += tail;
  return path;
}

// Example: abc becomes ""abc"", two quotes on each side.
Text Quoted(std::string_view value) {
  Text out(kQ);
  out += value;
  out += kQ;
  return out;
}

// AppendSkuEntry writes prices unquoted, so an empty one becomes 0.0000 rather than leaving a bare
// key.
Text PriceOrZero(Text price) { return price.empty() ? Text("0.0000") : price; }

struct SkuValues {
  Text specId, price, retailPrice, canBookCount, saleCount;
};

SkuValues ReadSku(api::XmlDocument& document, const Text& prefix) {
  SkuValues sku;
  sku.specId = document.GetNodeText(prefix + "/specId");
  sku.price = PriceOrZero(document.GetNodeText(prefix + "/price"));
  sku.retailPrice = PriceOrZero(document.GetNodeText(prefix + "/retailPrice"));
  sku.canBookCount = document.GetNodeText(prefix + "/canBookCount");
  sku.saleCount = document.GetNodeText(prefix + "/saleCount");
  return sku;
}

// One SKU entry; attributes is the inside of the specAttributes object.
void AppendSkuEntry(Text& out, std::string_view attributes, const SkuValues& sku) {
  // Every entry ends in "},", so the list keeps a comma after its last entry.
  out += "{";
  out += Quoted("specAttributes");
  out += ":{";
  out += attributes;
  out += "},";
  out += Quoted("specId") + ":" + Quoted(sku.specId) + ",";
  out += Quoted("price") + ":" + sku.price + ",";
  out += Quoted("retailPrice") + ":" + sku.retailPrice + ",";
  out += Quoted("amountOnSale") + ":" + sku.canBookCount + ",";
  out += Quoted("saleCount") + ":" + sku.saleCount + "},";
}

Text FeaturePairs(api::XmlDocument& document) {
  const Text list = Path("productFeatureList");
  Text features;
  while (document.CountChildren(list) != 0) {
    features += Quoted(document.GetNodeText(list + "/fid")) + ":" +
                Quoted(document.GetNodeText(list + "/value")) + ",";
    document.RemoveNode(list);
  }
  return features;
}

// Example: ranges 10-49 at 2.5 and ≥50 at 2.0 gather to 10,,2.5;50,,2.0;
Text GatherPriceRanges(api::XmlDocument& document) {
  const Text ranges = Path("priceRanges");
  Text gathered;
  while (document.CountChildren(ranges) != 0) {
    gathered += PriceRangeMinimum(document.GetNodeText(ranges + "/range"));
    gathered += ",,";
    gathered += document.GetNodeText(ranges + "/price");
    gathered += ";";
    document.RemoveNode(ranges);
  }
  return gathered;
}

Text SkuList(api::XmlDocument& document) {
  const Text array = Path("skuArray");
  const Text children = array + "/children";
  Text entries;
  while (document.CountChildren(array) != 0) {
    const Text pair = Quoted(document.GetNodeText(array + "/fid")) + ":" +
                      Quoted(document.GetNodeText(array + "/value"));
    // Each child gives one entry whose attributes pair the parent's fid and value with the
    // child's, and whose numbers come from the child.
    while (document.CountChildren(children) != 0) {
      const Text childPair = Quoted(document.GetNodeText(children + "/fid")) + ":" +
                             Quoted(document.GetNodeText(children + "/value"));
      AppendSkuEntry(entries, pair + "," + childPair, ReadSku(document, children));
      document.RemoveNode(children);
    }
    // Runs once per saleCount element of the array itself (normally one).
    while (!document.GetNodeText(array + "/saleCount").empty()) {
      AppendSkuEntry(entries, pair, ReadSku(document, array));
      document.RemoveNode(array + "/saleCount");
    }
    document.RemoveNode(array);
  }
  return "[" + entries + "]";
}

// Each skuPics/3216 element gives one object from its first child's name and text, e.g.
// {""3216"":[{""a"":""u""},]}.
Text SkuPictureMap(api::XmlDocument& document) {
  const Text pictures = Path("skuPics/3216");
  Text entries;
  std::vector<Text> names;
  while (document.CountChildren(pictures) != 0) {
    document.GetChildNames(pictures, names);
    const Text key = names.empty() ? Text() : names.front();
    const Text url = key.empty() ? Text() : document.GetNodeText(pictures + "/" + key);
    entries += "{" + Quoted(key) + ":" + Quoted(url) + "},";
    document.RemoveNode(pictures);
  }
  return "{" + Quoted("3216") + ":[" + entries + "]}";
}

}  // namespace

// Order matters: &amp;amp; first becomes " amp;", and the second replacement removes the rest,
// leaving one space.
Text CleanTitle(std::string_view subject) {
  Text title = text::ReplaceAll(subject, "&amp;", " ");
  title = text::ReplaceAll(title, "amp;", "");
  title = text::ReplaceAll(title, "&apos;", "'");
  for (const char* bad : {"*", "|", "<", ">", "?"}) title = text::ReplaceAll(title, bad, " ");
  return title;
}

// Example: 10-49 gives 10; for ≥50, with nothing left of a dash, the text after the last ≥ gives
// 50.
Text PriceRangeMinimum(std::string_view range) {
  Text minimum = text::TextLeftOf(range, "-");
  if (minimum.empty()) minimum = text::TextRightOfLast(range, GBK("≥"));
  return minimum;
}

// Example: 10,,2.5;50,,2.0; becomes "10:2.5`50:2.0`" with its own double quotes.
Text PriceRangeRecordText(std::string_view gatheredRanges) {
  Text converted = text::ReplaceAll(gatheredRanges, ",,", ":");
  converted = text::ReplaceAll(converted, ";", "`");
  return "\"" + converted + "\"";
}

OfferRecord ExtractOffer(api::XmlDocument& document, const ExtractedFields& fields) {
  OfferRecord record;
  record.title = CleanTitle(document.GetNodeText(Path("subject")));
  record.amount = document.GetNodeText(Path("amount"));
  record.productUnitWeight = document.GetNodeText(Path("productUnitWeight"));
  if (fields.retailPrice) record.retailPrice = document.GetNodeText(Path("retailPrice/amount"));
  // Read before the Business Assistant fields walk the price ranges out of the document.
  if (fields.wholesalePrice)
    record.wholesalePrice = document.GetNodeText(Path("priceRanges/price"));
  // Without the Business Assistant fields, nothing is removed from the document.
  if (!fields.businessAssistant) return record;

  Text features = FeaturePairs(document);
  const Text gatheredRanges = GatherPriceRanges(document);
  // 4341 keeps the gathered ranges in their raw ,, and ; form; priceRangeText below gets the
  // converted one.
  features += Quoted("4341") + ":" + Quoted(gatheredRanges) + ",";
  features += Quoted("1459") + ":" + Quoted(document.GetNodeText(Path("unit"))) + ",";
  // Read whether or not fields.retailPrice asks for it, and without a trailing comma, so the map
  // closes as {...}.
  features += Quoted("8021") + ":" + Quoted(document.GetNodeText(Path("retailPrice/amount")));
  record.featureMap = "{" + features + "}";
  record.skuList = SkuList(document);
  record.skuPictureMap = SkuPictureMap(document);
  record.priceRangeText = PriceRangeRecordText(gatheredRanges);
  record.amountOnSale = document.GetNodeText(Path("amountOnSale"));
  record.postCategryId = document.GetNodeText(Path("postCategryId"));
  record.sendGoodsId = document.GetNodeText(Path("sendGoodsId"));
  record.freightTemplateId = document.GetNodeText(Path("freightTemplateId"));
  record.termOfferProcess = document.GetNodeText(Path("termOfferProcess"));
  return record;
}

}  // namespace marrowfin::pipeline
