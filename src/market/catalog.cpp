/*
 * Builds a fake, deterministic wholesale-marketplace catalog from a seed: shops, their offers with
 * names, prices, SKUs and pictures, the listing pages that show them, and appkey/appsecret
 * credentials with the secrets a gateway checks against. The constructor clamps the options and
 * then runs BuildShops, BuildOffers, BuildListings and BuildCredentials in that order, because
 * offers are attached to shops and listings are made from the finished offers. Every random draw
 * comes from a splitmix64 Rng seeded from the options' seed, with separate generators so that
 * optional features do not shift the numbers drawn elsewhere. Pictures are registered by host plus
 * decoded request target, so a fetch can be resolved to its bytes through FindPicture and
 * PictureBytes.
 */
#include "market/catalog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <set>

#include "api/credentials.h"
#include "api/endpoints.h"
#include "market/catalog_internal.h"
#include "market/picture_files.h"
#include "text/gbk.h"

namespace marrowfin::market {
namespace {

// Ten entries, matching the rng.Below(10) draws that pick two of them for each offer name.
constexpr std::array kAdjectives = {"2014新款", "韩版", "修身", "时尚", "简约",
                                    "复古",     "休闲", "加厚", "纯棉", "欧美"};
// A search keyword and the product word it puts into offer names; an offer's keyword decides which
// keyword listing it appears in.
struct KeywordProduct {
  const char* keyword;
  const char* product;
};
constexpr std::array kProducts = {KeywordProduct{"dress", "连衣裙"},
                                  KeywordProduct{"shirt", "衬衫"}, KeywordProduct{"bag", "手提包"},
                                  KeywordProduct{"toy", "毛绒玩具"},
                                  KeywordProduct{"cup", "保温杯"}};
// Replaces the cycled product for every offer whose index is 7 modulo 40, so its keyword listing
// holds only a few offers.
constexpr KeywordProduct kRareProduct{"gift", "礼品盒"};
// No offer is ever given this keyword, so its keyword listing is built with no offers and zero
// pages.
constexpr const char* kNoResultsKeyword = "none";
constexpr std::array kColors = {"红色", "黑色", "白色", "蓝色", "粉色"};
constexpr std::array kSizes = {"S", "M", "L", "XL"};
constexpr std::array kUnits = {"件", "个", "套", "只"};
constexpr std::array kBrands = {"自有品牌", "佳美", "优品", "诺亚"};
constexpr std::array kMaterials = {"棉", "涤纶", "真皮", "塑料", "不锈钢"};
constexpr std::array kShopNames = {"义乌市佳美服饰", "广州优品皮具", "杭州诺亚玩具",
                                   "宁波美家日用"};
// The characters BuildCredentials draws appsecret characters from.
constexpr const char* kSecretAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";

// Formats cents as a decimal price with two fractional digits, e.g. 1234 gives "12.34" and 5 gives
// "0.05".
std::string PriceText(int cents) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%d.%02d", cents / 100, cents % 100);
  return buffer;
}

// Shops 0 to 25 get one letter ("shopa" to "shopz"); from 26 on the number is used ("shop26").
std::string ShopHost(int index) {
  std::string host = "shop";
  if (index < 26) {
    host.push_back(static_cast<char>('a' + index));
  } else {
    host += std::to_string(index);
  }
  return host + ".1688.com";
}

// The name of the hostile offer of kind (product and code as the ordinary names use them).
std::string HostileName(std::string_view kind, const std::string& product,
                        const std::string& code) {
  if (kind == "euro") return "欧元€报价 " + product + " " + code;
  if (kind == "line-breaks") return "换行\r\n标题\n另起\r" + product + " " + code;
  if (kind == "bars") return "特价||包邮|||" + product + "|| " + code;
  // Four characters repeated 75 times: a 300-character name with no product or code in it.
  if (kind == "long-title") {
    std::string name;
    for (int k = 0; k < 75; ++k) name += "超长标题";
    return name;
  }
  // Every other hostile kind, such as the picture or quote kinds, keeps an ordinary name, so only
  // its own hostility differs.
  return "简约" + product + " " + code;
}

// The picture moved to 127.0.0.1, its path kept.
void MoveToLoopback(Picture& picture) {
  picture.url = "http://127.0.0.1" + picture.url.substr(7 + picture.host.size());
  picture.host = "127.0.0.1";
}

// Lowercase hex digits, one generator draw per digit, so the number of digits changes what later
// draws return.
std::string Hex(Rng& rng, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < digits; ++i) out.push_back(kDigits[rng.Below(16)]);
  return out;
}

// The picture's own small file, before any padding.
std::string TinyPictureBytes(const Picture& picture) {
  // Seeded from the CRC-32 of the address, so the same address always gives the same bytes,
  // however often it is asked for.
  Rng rng(Crc32(picture.url));
  const auto shade = [&rng] { return static_cast<std::uint8_t>(rng.Below(256)); };
  switch (picture.format) {
    case PictureFormat::kJpeg:
      return MakeJpeg(shade());
    case PictureFormat::kPng: {
      // Width and height each lie between 4 and 16 pixels.
      const int width = 4 + rng.Below(13);
      const int height = 4 + rng.Below(13);
      // The shades are drawn into locals first because the evaluation order of function arguments
      // is unspecified; this fixes which draw becomes red, green and blue.
      const std::uint8_t red = shade();
      const std::uint8_t green = shade();
      return MakePng(width, height, red, green, shade());
    }
    case PictureFormat::kGif: {
      const std::uint8_t red = shade();
      const std::uint8_t green = shade();
      return MakeGif(red, green, shade());
    }
  }
  // Reached only for a format value outside the three enumerators.
  return {};
}

}  // namespace

std::uint64_t Rng::Next() {
  // splitmix64: fixed arithmetic, so a seed gives the same catalog on every platform.
  std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Any n of zero or less gives 0 without consuming a draw; otherwise a value in [0, n) from the
// remainder of the next 64-bit number.
int Rng::Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<unsigned>(n)); }

// The double quote itself passes through unchanged; the placeholder byte "\x01" is what becomes
// "&quot;", so the description can hold text quotes and raw quotes side by side.
std::string XmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '\x01':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Unlike XmlEscape, this escapes the real double quote and leaves apostrophes unchanged.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Gives an empty label for any value outside the four enumerators.
std::string_view LayoutLabel(PageLayout layout) {
  switch (layout) {
    case PageLayout::kOrdinary:
      return "普通";
    case PageLayout::kWangpu:
      return "旺铺";
    case PageLayout::kShopStreet:
      return "店铺街";
    case PageLayout::kNewTmall:
      return "新天猫";
  }
  return "";
}

Catalog::Catalog(const CatalogOptions& options) : m_options(options) {
  // Every count is pulled into a fixed range; -1 for the picture counts means the generator
  // chooses per offer, and badCredentials can never exceed credentials.
  m_options.items = std::clamp(m_options.items, 0, 100000);
  m_options.shops = std::clamp(m_options.shops, 1, 1000);
  m_options.pageSize = std::clamp(m_options.pageSize, 1, 1000);
  m_options.credentials = std::clamp(m_options.credentials, 1, 100);
  m_options.badCredentials = std::clamp(m_options.badCredentials, 0, m_options.credentials);
  m_options.mainPictures = std::clamp(m_options.mainPictures, -1, 100);
  m_options.descriptionPictures = std::clamp(m_options.descriptionPictures, -1, 100);
  m_options.descriptionKb = std::clamp(m_options.descriptionKb, 0, 1024);
  m_options.pictureKb = std::clamp(m_options.pictureKb, 0, 16383);
  m_options.sharedDescriptionPercent = std::clamp(m_options.sharedDescriptionPercent, 0, 100);
  // The order matters: offers attach to shops, listings read the finished offers and shop offer
  // lists, credentials stand alone.
  BuildShops();
  BuildOffers();
  BuildListings();
  BuildCredentials();
}

void Catalog::BuildShops() {
  // Each generator mixes the seed with its own multiplier and offset, so the shop numbers are
  // independent of the offer and credential streams.
  Rng rng(m_options.seed * 7919 + 17);
  // The hostile shop comes last, so the others draw the same numbers with or without it.
  const int shopCount = m_options.shops + (m_options.hostileOffers ? 1 : 0);
  for (int s = 0; s < shopCount; ++s) {
    Shop shop;
    shop.index = s;
    shop.host = ShopHost(s);
    // Names cycle through the four base names; from the fifth shop on the index is appended to
    // keep them distinct.
    shop.name = std::string(kShopNames[static_cast<std::size_t>(s) % kShopNames.size()]) +
                (s >= static_cast<int>(kShopNames.size()) ? std::to_string(s) : "") + "有限公司";
    shop.memberId = "b2b-" + std::to_string(1000000 + rng.Below(9000000));
    // Ordinary shops cycle through the four layouts in enumerator order; the extra hostile shop
    // always uses the ordinary layout.
    shop.layout = s < m_options.shops ? static_cast<PageLayout>(s % 4) : PageLayout::kOrdinary;
    // Three scids spaced by 7 and two catIds per shop, all derived from the shop index, so no two
    // shops share them.
    const int base = 1000000 + s * 1000 + rng.Below(500);
    for (int k = 0; k < 3; ++k) shop.scids.push_back(std::to_string(base + k * 7));
    for (int k = 0; k < 2; ++k) shop.catIds.push_back(std::to_string(10166 + s * 10 + k));
    if (m_options.sharedDescriptionPercent > 0) {
      // A generator of its own, so that the shops draw the same numbers with or without a pool.
      Rng poolRng(m_options.seed * 2654435761ULL + static_cast<std::uint64_t>(s) * 104729 + 3);
      // Between 10 and 20 pool pictures, in turn JPEG, PNG and GIF.
      const int poolSize = 10 + poolRng.Below(11);
      for (int k = 0; k < poolSize; ++k) {
        static constexpr std::array<const char*, 3> kExtensions = {"jpg", "png", "gif"};
        Picture picture;
        picture.role = PictureRole::kDescription;
        picture.format = static_cast<PictureFormat>(k % 3);
        picture.host = "img01.taobaocdn.com";
        // The member id without its "b2b-" prefix becomes part of the pool address.
        picture.url = "http://" + picture.host + "/imgextra/i4/" + shop.memberId.substr(4) + "/TB" +
                      Hex(poolRng, 16) + "_shop" + std::to_string(k) + "." +
                      kExtensions[static_cast<std::size_t>(picture.format)];
        RegisterPicture(picture);
        shop.descriptionPool.push_back(std::move(picture));
      }
    }
    m_shops.push_back(std::move(shop));
  }
}

void Catalog::RegisterPicture(Picture& picture) {
  // Every picture but the oversized one is padded to pictureKb kilobytes; with pictureKb 0 its
  // size stays that of the tiny picture.
  if (!picture.oversized)
    picture.paddedBytes = static_cast<std::size_t>(m_options.pictureKb) * 1024;
  // The key is the host followed by the decoded fetch target, the same form FindPicture builds
  // from a request.
  m_pictures.emplace(picture.host + PictureFetchTarget(picture.url), picture);
}

void Catalog::BuildOffers() {
  const std::string detailHost = api::EndpointConfig{}.detailHost1688;
  const std::uint64_t idBase = 30000000000ULL + (m_options.seed % 1000) * 1000000ULL;
  // The single offer answered in gb2312; with no ordinary items it becomes -1 and no offer is
  // chosen.
  const int gb2312Index = std::min(4, m_options.items - 1);
  // Shared by all offers and advanced only for non-plain pictures, so every 11th main picture and
  // every 13th description picture counted this way is missing.
  int pictureCounter = 0;
  // The hostile offers come after the others, so they change nothing of what comes before.
  const int hostileCount = m_options.hostileOffers ? static_cast<int>(std::size(kHostileKinds)) : 0;
  for (int i = 0; i < m_options.items + hostileCount; ++i) {
    // Each offer's generator depends only on the seed and its index, so an offer draws the same
    // values however many offers follow it.
    Rng rng(m_options.seed * std::uint64_t{1000003} + static_cast<std::uint64_t>(i) * 7919 + 1);
    Offer offer;
    offer.index = i;
    const bool hostile = i >= m_options.items;
    if (hostile) offer.hostile = kHostileKinds[static_cast<std::size_t>(i - m_options.items)];
    // Hostile offers keep their pictures plain, so that only their own hostility counts.
    const bool plain = m_options.plainPictures || hostile;
    const bool loopback = offer.hostile == "loopback-pictures";
    // Ordinary offers are spread in contiguous runs; with 10 items and 3 shops, offers 0 to 3 go
    // to shop 0, 4 to 6 to shop 1 and 7 to 9 to shop 2. Hostile offers go to the extra shop at
    // index shops.
    offer.shop =
        hostile ? m_options.shops
                : static_cast<int>(static_cast<long long>(i) * m_options.shops / m_options.items);
    Shop& shop = m_shops[static_cast<std::size_t>(offer.shop)];
    const int inShop = static_cast<int>(shop.offers.size());
    shop.offers.push_back(i);
    // Each offer gets a slot 7919 wide above idBase plus a random part below 7919, so ids rise
    // with the index and cannot collide.
    offer.offerId = std::to_string(idBase + static_cast<std::uint64_t>(i + 1) * 7919 +
                                   static_cast<std::uint64_t>(rng.Below(7919)));
    offer.detailUrl = "http://" + detailHost + "/offer/" + offer.offerId + ".html";
    offer.scid = shop.scids[static_cast<std::size_t>(inShop) % shop.scids.size()];
    offer.catId = shop.catIds[static_cast<std::size_t>(inShop) % shop.catIds.size()];

    // Name, with the characters that the program's title cleaning must deal with.
    KeywordProduct product = kProducts[static_cast<std::size_t>(i) % kProducts.size()];
    if (i % 40 == 7) product = kRareProduct;
    offer.keyword = product.keyword;
    const std::string adjective1 = kAdjectives[static_cast<std::size_t>(rng.Below(10))];
    const std::string adjective2 = kAdjectives[static_cast<std::size_t>(rng.Below(10))];
    const std::string code = "A" + std::to_string(100 + i);
    // Four of every eight names carry characters the title cleaning must handle: "&", "★*|", angle
    // brackets with "?", and an apostrophe.
    switch (i % 8) {
      case 0:
        offer.name = adjective1 + "女装&童装" + product.product + " " + code;
        break;
      case 1:
        offer.name = "★包邮*正品|" + adjective1 + product.product + " " + code;
        break;
      case 2:
        offer.name = "<新品>" + adjective1 + product.product + "?" + code;
        break;
      case 3:
        offer.name = "Kid's " + adjective1 + product.product + " " + code;
        break;
      default:
        offer.name = adjective1 + adjective2 + product.product + " " + code;
        break;
    }
    if (hostile) offer.name = HostileName(offer.hostile, product.product, code);
    // A name with angle brackets is kept raw for the subject; any other is XML-escaped.
    const bool inCdata = offer.name.find_first_of("<>") != std::string::npos;
    offer.subject = inCdata ? offer.name : XmlEscape(offer.name);
    offer.titleWithSpace = i % 2 == 1;
    offer.itemPageTitle = HtmlEscape(offer.name) + " - 阿里巴巴";
    offer.answerEncoding = i == gb2312Index ? "gb2312" : "UTF-8";

    // Prices.
    const int cents = 500 + rng.Below(9500);
    switch (i % 3) {
      case 0:
        // Three tiers at full, 95% and 90% of the base; a base of 1000 cents gives "10.00", "9.50"
        // and "9.00". The first tier's price becomes the list price.
        offer.priceRanges = {{"1-9", PriceText(cents)},
                             {"10-99", PriceText(cents * 95 / 100)},
                             {"≥100", PriceText(cents * 90 / 100)}};
        break;
      case 1:
        offer.priceRanges = {{"≥1", PriceText(cents)}};
        break;
      default:
        offer.priceRanges = {{"2-49", PriceText(cents)}, {"≥50", PriceText(cents * 92 / 100)}};
        break;
    }
    offer.listPrice = offer.priceRanges.front().price;
    offer.retailPrice = PriceText(cents * 16 / 10);
    offer.unit = kUnits[static_cast<std::size_t>(rng.Below(4))];
    offer.amount = std::to_string(1000 + rng.Below(99000));
    offer.amountOnSale = std::to_string(100 + rng.Below(900));
    // Reuses the price format for a weight between "0.05" and "3.04".
    offer.productUnitWeight = PriceText(5 + rng.Below(300));
    offer.postCategryId = std::to_string(1031910 + rng.Below(90));
    offer.sendGoodsId = std::to_string(rng.Below(3));
    // When the first draw is 0 the second is not drawn, so the number of draws that follow shifts
    // with this outcome.
    offer.freightTemplateId = std::to_string(rng.Below(2) == 0 ? 0 : 3000000 + rng.Below(99999));
    offer.termOfferProcess = std::to_string(rng.Below(2));

    offer.features = {{"287", "品牌", kBrands[static_cast<std::size_t>(rng.Below(4))]},
                      {"1398", "货号", code},
                      {"346", "材质", kMaterials[static_cast<std::size_t>(rng.Below(5))]}};

    // SKUs: two-attribute, one-attribute or none; their colours may have pictures.
    const int skuKind = (i / 3) % 3;
    if (skuKind < 2) {
      const int colors = 2 + rng.Below(2);
      for (int c = 0; c < colors; ++c) {
        Sku color;
        color.fid = "3216";
        color.value = kColors[static_cast<std::size_t>(c)];
        if (skuKind == 0) {
          const int sizes = 2 + rng.Below(3);
          for (int z = 0; z < sizes; ++z) {
            Sku size;
            size.fid = "450";
            size.value = kSizes[static_cast<std::size_t>(z)];
            size.specId = Hex(rng, 32);
            size.price = PriceText(cents + z * 100);
            size.retailPrice = PriceText((cents + z * 100) * 16 / 10);
            size.canBookCount = std::to_string(50 + rng.Below(950));
            size.saleCount = std::to_string(rng.Below(200));
            color.children.push_back(std::move(size));
          }
          // For offers whose index is 5 modulo 11, the first size of the first colour has no
          // price, an SKU without a price of its own.
          if (i % 11 == 5 && c == 0) color.children.front().price.clear();
        } else {
          color.specId = Hex(rng, 32);
          color.price = PriceText(cents + c * 50);
          color.retailPrice = PriceText((cents + c * 50) * 16 / 10);
          color.canBookCount = std::to_string(50 + rng.Below(950));
          color.saleCount = std::to_string(rng.Below(200));
        }
        // Only the first two colours get a picture, so a third colour has none.
        if (c < 2) {
          Picture picture;
          picture.host = "img.china.alicdn.com";
          picture.role = PictureRole::kSku;
          picture.url = "http://" + picture.host + "/img/ibank/2014/sku/" + offer.offerId + "_" +
                        std::to_string(c) + ".jpg";
          if (loopback) MoveToLoopback(picture);
          RegisterPicture(picture);
          offer.skuPictures.push_back({color.value, picture.url});
        }
        offer.skus.push_back(std::move(color));
      }
    }

    // Main pictures: several, in turn JPEG, PNG and GIF; now and then one that is missing. A
    // count chosen by the options still draws the mixed one, so that the rest stays the same.
    int imageCount = i % 23 == 11 ? 0 : 2 + rng.Below(4);
    if (m_options.mainPictures >= 0) imageCount = m_options.mainPictures;
    if (hostile) imageCount = std::max(imageCount, 2);
    const std::string folder =
        std::to_string(100 + rng.Below(900)) + "/" + std::to_string(1000 + rng.Below(9000));
    for (int k = 0; k < imageCount; ++k) {
      static constexpr std::array<const char*, 3> kExtensions = {"jpg", "png", "gif"};
      Picture picture;
      picture.host = "img.china.alicdn.com";
      picture.format = static_cast<PictureFormat>((i + k) % 3);
      picture.url = "http://" + picture.host + "/img/ibank/2014/" + folder + "/" + offer.offerId +
                    "_" + std::to_string(k) + "." +
                    kExtensions[static_cast<std::size_t>(picture.format)];
      // The short-circuit keeps plain offers from advancing the shared counter.
      picture.missing = !plain && ++pictureCounter % 11 == 0;
      picture.oversized = offer.hostile == "oversized-picture" && k == 0;
      if (loopback) MoveToLoopback(picture);
      RegisterPicture(picture);
      offer.images.push_back(std::move(picture));
    }

    // Description pictures: Taobao-space pictures, one with "&" in its query, one with CJK
    // characters in its path, and a table background.
    const std::string member = std::to_string(100000 + rng.Below(900000));
    int imgCount = 1 + rng.Below(3);
    if (m_options.descriptionPictures >= 0) imgCount = m_options.descriptionPictures;
    // The shop's own pictures take the share asked for, rounded, spread evenly over the tags;
    // which of them each tag shows comes from a generator of its own, so that without sharing the
    // offer draws exactly what it always drew.
    const int sharedPercent = hostile ? 0 : m_options.sharedDescriptionPercent;
    Rng shareRng(m_options.seed * 6364136223846793005ULL + static_cast<std::uint64_t>(i) * 7919 +
                 11);
    for (int k = 0; k < imgCount; ++k) {
      // Takes a pool picture whenever the rounded running share rises; at 50% with three tags, k=0
      // gives 1>0 (shared), k=1 gives 1>1 (own), k=2 gives 2>1 (shared), so two of three are
      // shared.
      if (((k + 1) * sharedPercent + 50) / 100 > (k * sharedPercent + 50) / 100) {
        const std::vector<Picture>& pool = shop.descriptionPool;
        offer.descriptionImages.push_back(
            pool[static_cast<std::size_t>(shareRng.Below(static_cast<int>(pool.size())))]);
        continue;
      }
      Picture picture;
      picture.role = PictureRole::kDescription;
      picture.format = static_cast<PictureFormat>((i + k + 1) % 3);
      static constexpr std::array<const char*, 3> kExtensions = {"jpg", "png", "gif"};
      const std::string extension = kExtensions[static_cast<std::size_t>(picture.format)];
      // The second description picture of offers with index 1 modulo 4 has CJK characters in its
      // path, which PictureFetchTarget turns into GBK bytes.
      if (k == 1 && i % 4 == 1 && !plain) {
        picture.host = "img.china.alicdn.com";
        picture.url = "http://" + picture.host + "/img/ibank/2014/" + member + "/细节图" +
                      std::to_string(k) + "_" + offer.offerId + "." + extension;
      } else if (k == 0 && i % 4 == 2) {
        picture.host = "img02.taobaocdn.com";
        picture.url = "http://" + picture.host + "/bao/uploaded/i2/T2" + Hex(rng, 12) + "_" +
                      offer.offerId + "." + extension + "?size=750&amp;q=90";
      } else {
        picture.host = "img01.taobaocdn.com";
        picture.url = "http://" + picture.host + "/imgextra/i1/" + member + "/T1" + Hex(rng, 12) +
                      "_" + offer.offerId + "." + extension;
      }
      picture.missing = !plain && ++pictureCounter % 13 == 0;
      if (loopback) MoveToLoopback(picture);
      RegisterPicture(picture);
      offer.descriptionImages.push_back(std::move(picture));
    }
    // A non-plain offer gets a table background about two times in three; plain offers skip the
    // draw altogether.
    if (!plain && rng.Below(3) != 0) {
      Picture picture;
      picture.role = PictureRole::kBackground;
      picture.host = "img01.taobaocdn.com";
      picture.format = PictureFormat::kGif;
      picture.url = "http://" + picture.host + "/imgextra/i3/" + member + "/bg" + Hex(rng, 8) +
                    "_" + offer.offerId + ".gif";
      RegisterPicture(picture);
      offer.descriptionBackgrounds.push_back(std::move(picture));
    }

    // The description as escaped HTML. Picture addresses are written in their raw HTML form
    // ("&" unescaped) and escaped together with the rest; "\x01" stands for a text quote.
    auto rawUrl = [](const Picture& picture) {
      std::string url = picture.url;
      // Erasing the four characters after "&" turns each "&amp;" into "&".
      for (std::size_t at; (at = url.find("&amp;")) != std::string::npos;) url.erase(at + 1, 4);
      return url;
    };
    // The name is HTML-escaped here and the whole HTML XML-escaped later, so the name ends up
    // escaped twice in details.
    std::string html = "<div class=\"desc\">\r\n<p><span style=\"font-size:14px;\">" +
                       HtmlEscape(offer.name) +
                       "，优质面料,做工精细&nbsp;&nbsp;厂家直销,欢迎选购</span></p>\r\n";
    if (i % 2 == 0) {
      html += "<p>\x01正品保证\x01 &ldquo;七天退换&rdquo;&hellip;&mdash;诚信经营</p>\n";
    }
    if (offer.hostile == "quotes") {
      // Escaped and raw quotes, and the marker the package uses for its own quotes.
      html += "<p>\x01引号\x01 与 \"直引号\" 以及 |*|标记|*| 还有 \x01|*|\x01 和 \"|*|\"</p>\n";
    }
    for (std::size_t k = 0; k < offer.descriptionImages.size(); ++k) {
      html += k % 2 == 0 ? "<p><IMG src=\"" + rawUrl(offer.descriptionImages[k]) +
                               "\" align=\"absmiddle\"></p>\n"
                         : "<p><img style=\"width:750px\" src=\"" +
                               rawUrl(offer.descriptionImages[k]) + "\"></p>\n";
    }
    for (const Picture& background : offer.descriptionBackgrounds) {
      html += "<table width=\"750\"><tr><td background=\"" + rawUrl(background) +
              "\" height=\"200\">&nbsp;</td></tr></table>\n";
    }
    // XmlEscape also turns the "\x01" placeholders into "&quot;" while raw double quotes in the
    // HTML stay as they are.
    offer.details = XmlEscape(html);
    // Filler paragraphs up to the size the options ask for; escaping works character by
    // character, so the escaped parts add up to the escaped whole.
    const std::string closing = XmlEscape("<p>尺码,颜色,材质 以实物为准</p></div>");
    const std::size_t leastSize = static_cast<std::size_t>(m_options.descriptionKb) * 1024;
    // Adds numbered filler paragraphs until details plus the closing reach descriptionKb
    // kilobytes; with 0 none is added.
    for (int n = 1; offer.details.size() + closing.size() < leastSize; ++n) {
      offer.details += XmlEscape("<p>面料柔软舒适,透气性好,洗后不变形&nbsp;&nbsp;细节说明第" +
                                 std::to_string(n) + "段</p>\n");
    }
    offer.details += closing;

    // Maps the offer id to its index in m_offers, which FindOffer relies on.
    m_offerById.emplace(offer.offerId, i);
    m_offers.push_back(std::move(offer));
  }
}

void Catalog::BuildListings() {
  auto offersWhere = [this](auto predicate) {
    std::vector<int> out;
    for (const Offer& offer : m_offers) {
      if (predicate(offer)) out.push_back(offer.index);
    }
    return out;
  };
  auto add = [this](Listing listing) {
    const int size = static_cast<int>(listing.offers.size());
    // Rounds up: 45 offers at 20 per page give 3 pages, and no offers give 0 pages.
    listing.totalPages = (size + m_options.pageSize - 1) / m_options.pageSize;
    m_listings.push_back(std::move(listing));
  };
  for (const Shop& shop : m_shops) {
    const std::string base = "http://" + shop.host;
    // One listing for the shop front, then two per scid and two per catId, each pair holding the
    // same offers under different addresses.
    add({ListingKind::kShop, shop.index, shop.host, "", shop.layout, base + "/", shop.offers, 0});
    for (const std::string& scid : shop.scids) {
      auto offers =
          offersWhere([&](const Offer& o) { return o.shop == shop.index && o.scid == scid; });
      add({ListingKind::kScid, shop.index, shop.host, scid, shop.layout,
           base + "/search.htm?&search=y&scid=" + scid + "&viewType=grid", offers, 0});
      add({ListingKind::kOfferlistPath, shop.index, shop.host, scid, shop.layout,
           base + "/page/offerlist_" + scid + ".htm?tradenumFilter=false", offers, 0});
    }
    for (const std::string& catId : shop.catIds) {
      auto offers =
          offersWhere([&](const Offer& o) { return o.shop == shop.index && o.catId == catId; });
      add({ListingKind::kCatId, shop.index, shop.host, catId, shop.layout,
           base + "/search.htm?&search=y&catId=" + catId + "&viewType=grid", offers, 0});
      add({ListingKind::kCategoryPath, shop.index, shop.host, catId, shop.layout,
           base + "/category-" + catId + ".htm", offers, 0});
    }
  }
  std::vector<std::string> keywords;
  for (const KeywordProduct& product : kProducts) keywords.emplace_back(product.keyword);
  keywords.emplace_back(kRareProduct.keyword);
  // Added after the product keywords so the empty search has a listing of its own.
  keywords.emplace_back(kNoResultsKeyword);
  for (const std::string& keyword : keywords) {
    // Keyword listings belong to no shop (-1) and live on the search host; hostile offers appear
    // in them too.
    add({ListingKind::kKeywords, -1, kSearchHost, keyword, PageLayout::kOrdinary,
         "http://" + std::string(kSearchHost) + "/selloffer/offer_search.htm?keywords=" + keyword +
             "&n=y",
         offersWhere([&](const Offer& o) { return o.keyword == keyword; }), 0});
  }
}

void Catalog::BuildCredentials() {
  Rng rng(m_options.seed * 31337 + 5);
  const int valid = m_options.credentials - m_options.badCredentials;
  for (int c = 0; c < m_options.credentials; ++c) {
    CredentialRecord record;
    // Draws again until the 7-digit appkey is not yet used, so every appkey is unique.
    do {
      record.appkey = std::to_string(1000000 + rng.Below(9000000));
    } while (m_gatewaySecrets.count(record.appkey) != 0);
    for (int k = 0; k < 10; ++k) record.appsecret.push_back(kSecretAlphabet[rng.Below(56)]);
    // The first credentials minus badCredentials records are valid, the rest invalid.
    record.valid = c < valid;
    std::string gatewaySecret = record.appsecret;
    if (!record.valid) {
      // Known appkey, other secret: the client's signature never matches.
      std::reverse(gatewaySecret.begin(), gatewaySecret.end());
      gatewaySecret.back() = gatewaySecret.back() == 'Z' ? 'Y' : 'Z';
    }
    m_gatewaySecrets.emplace(record.appkey, gatewaySecret);
    m_credentials.push_back(std::move(record));
  }
}

PictureTally Catalog::CountPictures(PictureRole role) const {
  PictureTally tally;
  // The views point into the offers' own strings, which outlive this call.
  std::set<std::string_view> seen;
  auto add = [&tally, &seen, role](const Picture& picture) {
    if (picture.role != role) return;
    ++tally.pictures;
    tally.missing += picture.missing ? 1 : 0;
    // Every occurrence counts as a picture and a missing one, but bytes and addresses count each
    // distinct address once, so a pool picture shared by many offers is sized once.
    if (seen.insert(picture.url).second) {
      ++tally.addresses;
      tally.bytes += static_cast<long long>(PictureSize(picture));
    }
  };
  for (const Offer& offer : m_offers) {
    for (const Picture& picture : offer.images) add(picture);
    for (const Picture& picture : offer.descriptionImages) add(picture);
    for (const Picture& picture : offer.descriptionBackgrounds) add(picture);
    for (const SkuPicture& sku : offer.skuPictures) {
      if (const Picture* picture = FindPicture(sku.url.substr(7, sku.url.find('/', 7) - 7),
                                               PictureFetchTarget(sku.url))) {
        add(*picture);
      }
    }
  }
  return tally;
}

const Offer* Catalog::FindOffer(std::string_view offerId) const {
  auto it = m_offerById.find(offerId);
  // Null when the id is unknown.
  return it == m_offerById.end() ? nullptr : &m_offers[static_cast<std::size_t>(it->second)];
}

const Shop* Catalog::FindShop(std::string_view host) const {
  for (const Shop& shop : m_shops) {
    if (shop.host == host) return &shop;
  }
  return nullptr;
}

// The first listing of that kind; a negative shop matches a listing of any shop.
const Listing* Catalog::FindListing(ListingKind kind, int shop) const {
  for (const Listing& listing : m_listings) {
    if (listing.kind == kind && (shop < 0 || listing.shop == shop)) return &listing;
  }
  return nullptr;
}

const Listing* Catalog::FindListing(ListingKind kind, std::string_view host,
                                    std::string_view key) const {
  // The first listing whose kind, host and key all match exactly, or null.
  for (const Listing& listing : m_listings) {
    if (listing.kind == kind && listing.host == host && listing.key == key) return &listing;
  }
  return nullptr;
}

const std::string* Catalog::GatewaySecret(std::string_view appkey) const {
  auto it = m_gatewaySecrets.find(appkey);
  return it == m_gatewaySecrets.end() ? nullptr : &it->second;
}

// Lists every record, valid or not, each passed through the stored-form functions used for the
// program's credential file.
std::string Catalog::CredentialDocument() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<logo>\r\n";
  for (const CredentialRecord& record : m_credentials) {
    out += "<item appkey=\"" + api::StoredAppkey(record.appkey) + "\" appsecret=\"" +
           api::StoredAppsecret(record.appsecret) + "\"/>\r\n";
  }
  return out + "</logo>\r\n";
}

std::string Catalog::PictureFetchTarget(std::string_view url) {
  std::string_view rest = url;
  if (rest.substr(0, 7) == "http://") rest.remove_prefix(7);
  const std::size_t slash = rest.find('/');
  std::string target(slash == std::string_view::npos ? "/" : rest.substr(slash));
  for (std::size_t at; (at = target.find("&amp;")) != std::string::npos;) target.erase(at + 1, 4);
  const std::size_t query = target.find('?');
  return text::Utf8ToGbk(target.substr(0, query)) +
         (query == std::string::npos ? "" : target.substr(query));
}

const Picture* Catalog::FindPicture(std::string_view host, std::string_view decodedTarget) const {
  std::string key(host);
  key += decodedTarget;
  auto it = m_pictures.find(key);
  return it == m_pictures.end() ? nullptr : &it->second;
}

std::string Catalog::PictureBytes(const Picture& picture) {
  // A missing picture has no bytes at all.
  if (picture.missing) return {};
  if (picture.oversized) {
    // A JPEG padded with zeros: larger than the program takes.
    std::string bytes = MakeJpeg(0x80);
    // The JPEG is resized to kOversizedPictureBytes, the tail filled with zeros.
    bytes.resize(kOversizedPictureBytes, '\0');
    return bytes;
  }
  std::string bytes = TinyPictureBytes(picture);
  return picture.paddedBytes > 0 ? PadPicture(std::move(bytes), picture.paddedBytes) : bytes;
}

// Follows the same three cases as PictureBytes, working out the padded size from the tiny picture
// without building the padding.
std::size_t Catalog::PictureSize(const Picture& picture) {
  if (picture.missing) return 0;
  if (picture.oversized) return kOversizedPictureBytes;
  const std::size_t tiny = TinyPictureBytes(picture).size();
  return picture.paddedBytes > 0 ? PaddedSize(tiny, picture.paddedBytes) : tiny;
}

}  // namespace marrowfin::market
