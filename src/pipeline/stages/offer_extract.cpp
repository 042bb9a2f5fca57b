/*
 * Reads an item's fields out of a loaded offer answer into an OfferRecord: plain fields by path
 * under kOfferBasePath, and, for the Business Assistant group, the repeated elements walked in
 * read-then-remove loops. In each pass the first matching element is read and then removed, so the
 * next pass finds the one after it; the walk ends at an element without children. Values are
 * wrapped in doubled quotes because the record fields holding them are quoted again. Order
 * matters: the wholesale price is read before GatherPriceRanges removes the price ranges, and one
 * gathered range text feeds both the feature map and priceRangeText.
 */
#include "pipeline/stages/offer_extract.h"

#include <string>
#include <vector>

#include "api/xml_document.h"
#include "rules/title_rules.h"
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

Text Quoted(std::string_view value) {
  Text out(kQ);
  out += value;
  out += kQ;
  return out;
}

// A missing price still yields a number, since AppendSkuEntry writes prices unquoted.
Text PriceOrZero(Text price) { return price.empty() ? Text("0.0000") : price; }

struct SkuValues {
  Text specId, price, retailPrice, canBookCount, saleCount;
};

// Takes either a skuArray element (no child SKUs) or one of its "children" elements; counts may
// come out empty.
SkuValues ReadSku(api::XmlNodeHandle sku) {
  SkuValues values;
  values.specId = sku.Child("specId").Text();
  values.price = PriceOrZero(Text(sku.Child("price").Text()));
  values.retailPrice = PriceOrZero(Text(sku.Child("retailPrice").Text()));
  values.canBookCount = sku.Child("canBookCount").Text();
  values.saleCount = sku.Child("saleCount").Text();
  return values;
}

// fid and value of an element as the pair of a specAttributes object.
Text AttributePair(api::XmlNodeHandle element) {
  // fid F and value V give ""F"":""V"".
  return Quoted(element.Child("fid").Text()) + ":" + Quoted(element.Child("value").Text());
}

// One SKU entry; attributes is the inside of the specAttributes object.
void AppendSkuEntry(Text& out, std::string_view attributes, const SkuValues& sku) {
  // Every entry ends in "},", the last one too, before SkuList closes the list with "]".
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
  // GetNodeText on the list path reads the first productFeatureList, and RemoveNode drops that
  // same element.
  while (document.CountChildren(list) != 0) {
    features += Quoted(document.GetNodeText(list + "/fid")) + ":" +
                Quoted(document.GetNodeText(list + "/value")) + ",";
    document.RemoveNode(list);
  }
  return features;
}

Text GatherPriceRanges(api::XmlDocument& document) {
  const Text ranges = Path("priceRanges");
  Text gathered;
  while (document.CountChildren(ranges) != 0) {
    // Each range adds "minimum,,price;", e.g. range "10-99" with price "2.50" adds "10,,2.50;".
    gathered += PriceRangeMinimum(document.GetNodeText(ranges + "/range"));
    gathered += ",,";
    gathered += document.GetNodeText(ranges + "/price");
    gathered += ";";
    document.RemoveNode(ranges);
  }
  return gathered;
}

// Read-then-remove, as for the other repeated elements, but through handles: an element without
// child elements ends its walk, and the elements walked leave the document.
Text SkuList(api::XmlDocument& document) {
  // The offer's own element: the base path without its closing "/".
  const api::XmlNodeHandle offer =
      document.Select(kOfferBasePath.substr(0, kOfferBasePath.size() - 1));
  Text entries;
  // For each skuArray, every child SKU gets an entry whose attributes are the array's pair
  // followed by the child's pair.
  for (api::XmlNodeHandle array = offer.Child("skuArray"); array.ChildCount() != 0;) {
    const Text pair = AttributePair(array);
    for (api::XmlNodeHandle child = array.Child("children"); child.ChildCount() != 0;) {
      AppendSkuEntry(entries, pair + "," + AttributePair(child), ReadSku(child));
      // The sibling is looked up before child leaves the document.
      const api::XmlNodeHandle next = child.NextSibling("children");
      document.RemoveNode(child);
      child = next;
    }
    // Runs once per saleCount element of the array itself (normally one).
    for (api::XmlNodeHandle saleCount = array.Child("saleCount"); !saleCount.Text().empty();
         saleCount = array.Child("saleCount")) {
      // An array with its own saleCount gets an entry carrying only the array's pair; after its
      // saleCount is removed, the loop re-reads and stops at an empty one.
      AppendSkuEntry(entries, pair, ReadSku(array));
      document.RemoveNode(saleCount);
    }
    const api::XmlNodeHandle next = array.NextSibling("skuArray");
    document.RemoveNode(array);
    array = next;
  }
  return "[" + entries + "]";
}

Text SkuPictureMap(api::XmlDocument& document) {
  const Text pictures = Path("skuPics/3216");
  Text entries;
  std::vector<Text> names;
  while (document.CountChildren(pictures) != 0) {
    // The first child name of the first skuPics/3216 element is the key and that child's text is
    // the URL; with no child, both stay empty.
    document.GetChildNames(pictures, names);
    const Text key = names.empty() ? Text() : names.front();
    const Text url = key.empty() ? Text() : document.GetNodeText(pictures + "/" + key);
    entries += "{" + Quoted(key) + ":" + Quoted(url) + "},";
    document.RemoveNode(pictures);
  }
  return "{" + Quoted("3216") + ":[" + entries + "]}";
}

}  // namespace

// "10-99" gives "10"; "≥100" has nothing before a "-", so the text after "≥" is used, giving
// "100".
Text PriceRangeMinimum(std::string_view range) {
  Text minimum = text::TextLeftOf(range, "-");
  if (minimum.empty()) minimum = text::TextRightOfLast(range, GBK("≥"));
  return minimum;
}

Text PriceRangeRecordText(std::string_view gatheredRanges) {
  // "10,,2.50;100,,2.00;" becomes "10:2.50`100:2.00`" between double quotes.
  Text converted = text::ReplaceAll(gatheredRanges, ",,", ":");
  converted = text::ReplaceAll(converted, ";", "`");
  return "\"" + converted + "\"";
}

package::OfferRecord ExtractOffer(api::XmlDocument& document,
                                  const package::ExtractedFields& fields) {
  package::OfferRecord record;
  record.title = rules::CleanTitle(document.GetNodeText(Path("subject")));
  record.amount = document.GetNodeText(Path("amount"));
  record.productUnitWeight = document.GetNodeText(Path("productUnitWeight"));
  if (fields.retailPrice) record.retailPrice = document.GetNodeText(Path("retailPrice/amount"));
  // Read before the Business Assistant fields walk the price ranges out of the document.
  if (fields.wholesalePrice)
    record.wholesalePrice = document.GetNodeText(Path("priceRanges/price"));
  // Without the Business Assistant group, the document is left untouched.
  if (!fields.businessAssistant) return record;

  Text features = FeaturePairs(document);
  const Text gatheredRanges = GatherPriceRanges(document);
  features += Quoted("4341") + ":" + Quoted(gatheredRanges) + ",";
  features += Quoted("1459") + ":" + Quoted(document.GetNodeText(Path("unit"))) + ",";
  // The last pair has no trailing comma, so the map closes right after it.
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
