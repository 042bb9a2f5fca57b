#pragma once
// The demo marketplace's catalog: shops, offers, listings, pictures and API credentials, all
// derived from a seed, together with the documents the marketplace serves for them (item pages,
// listing pages, offer.get answers, the credential document, picture files).
//
// Texts in the records are UTF-8 and exactly as they stand in what is served: an offer's
// `subject` and `details` are the element texts of its answer (entities not decoded, as the
// program's XML reader returns them before its GBK conversion), a listing entry's `name` is the
// text its page shows. Pages are served in GBK; convert a record text with text::Utf8ToGbk to
// compare it with what the program read.
//
// Thread safety: a Catalog is immutable once constructed; every const member may be called from
// any number of threads. It owns all its records; references stay valid while it lives.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace marrowfin::market {

struct CatalogOptions {
  std::uint64_t seed = 1;
  /// Number of offers, spread over the shops in contiguous blocks (clamped to 0..100000).
  int items = 240;
  /// Number of shops (at least 1); shop i uses the layout i % 4 (ordinary, wangpu, shop street,
  /// new Tmall), so four shops give one of each.
  int shops = 4;
  /// Offers per listing page (at least 1).
  int pageSize = 12;
  /// Credentials in the credential document (at least 1).
  int credentials = 3;
  /// How many of them the gateway rejects: the last ones of the document (clamped to
  /// 0..credentials).
  int badCredentials = 1;
  /// Main pictures of every offer (clamped to -1..100); -1 = the catalog's own mix of 2 to 5,
  /// now and then none.
  int mainPictures = -1;
  /// Picture tags in every description (clamped to -1..100); -1 = the catalog's own mix of 1 to 3.
  int descriptionPictures = -1;
  /// Least size in KB of every description, the answer's details text (clamped to 0..1024); 0 =
  /// no filler.
  int descriptionKb = 0;
  /// Every picture is one plain download: none is missing, no address holds CJK characters and
  /// no description has background pictures.
  bool plainPictures = false;
  /// Every picture body is padded to this many KB (clamped to 0..16383, under the 16 MB every
  /// transfer accepts) with filler its format skips, so that its first bytes still tell its type; 0
  /// = the tiny pictures as they are.
  int pictureKb = 0;
  /// Share in percent (clamped to 0..100) of every description's picture tags, rounded and
  /// spread over the description, that show one of the shop's own pictures (Shop::
  /// descriptionPool) instead of one of the offer's, so that one address stands in many
  /// descriptions; 0 = every description picture is the offer's own.
  int sharedDescriptionPercent = 0;
  /// Adds a shop of its own after the others (ordinary layout) with one offer of each kind in
  /// kHostileKinds: what a careless program breaks on. Off by default, so the catalog is
  /// otherwise the same.
  bool hostileOffers = false;
};

/// The kinds of the hostile offers (Offer::hostile), in catalog order:
/// - "euro": the euro sign (GBK 0x80) in the name;
/// - "line-breaks": CR, LF and CR LF in the name;
/// - "bars": "||" (the list file's separator) in the name;
/// - "long-title": a name of 300 characters (600 bytes of GBK);
/// - "quotes": raw and escaped double quotes and the package's "|*|" marker in the description;
/// - "oversized-picture": a main picture whose body is larger than 16 MB;
/// - "loopback-pictures": every picture at 127.0.0.1, an address of this host.
inline constexpr std::string_view kHostileKinds[] = {"euro",
                                                     "line-breaks",
                                                     "bars",
                                                     "long-title",
                                                     "quotes",
                                                     "oversized-picture",
                                                     "loopback-pictures"};

/// The size of an oversized picture's body: 1 MB more than any transfer of the program takes.
inline constexpr std::size_t kOversizedPictureBytes = 17 * 1024 * 1024;

/// The four listing-page layouts, in the order the program's page reader tries them.
enum class PageLayout { kOrdinary, kWangpu, kShopStreet, kNewTmall };
/// The program's own label of a layout ("普通", "旺铺", "店铺街", "新天猫"), UTF-8.
std::string_view LayoutLabel(PageLayout layout);

enum class PictureFormat { kJpeg, kPng, kGif };

/// Where an offer shows a picture.
enum class PictureRole {
  kMain,         ///< imageList
  kDescription,  ///< a picture tag of the description
  kBackground,   ///< a background attribute of the description
  kSku,          ///< skuPics
};
inline constexpr int kPictureRoleCount = 4;

struct Picture {
  /// The address as it stands in the answer: "http://" + host + path [+ "?" + query]; the path
  /// may hold CJK characters (UTF-8), the query may hold "&amp;".
  std::string url;
  std::string host;
  PictureFormat format = PictureFormat::kJpeg;
  PictureRole role = PictureRole::kMain;
  /// The marketplace answers this address with 404 and an empty body.
  bool missing = false;
  /// The body is kOversizedPictureBytes long.
  bool oversized = false;
  /// The body is padded to this many bytes (0 = not padded); see CatalogOptions::pictureKb.
  std::size_t paddedBytes = 0;
};

/// How many pictures of one role the offers show, how many of them are missing, and what a
/// client that fetches each address once downloads.
struct PictureTally {
  int pictures = 0;
  int missing = 0;
  /// Distinct addresses among the pictures, missing ones included.
  int addresses = 0;
  /// The bodies of the distinct addresses, added up (a missing one has none).
  long long bytes = 0;
};

struct PriceRange {
  std::string range;  ///< e.g. "1-9" or "≥10"
  std::string price;
};

struct ProductFeature {
  std::string fid;
  std::string name;
  std::string value;
};

/// One skuArray element; with children it is the first attribute of a two-attribute SKU and
/// carries no counts of its own, without children it is a one-attribute SKU with its counts.
struct Sku {
  std::string fid;
  std::string value;
  std::string specId;
  std::string price;  ///< may be empty (the element is then left out)
  std::string retailPrice;
  std::string canBookCount;
  std::string saleCount;
  std::vector<Sku> children;
};

struct SkuPicture {
  std::string key;  ///< the name of the child element of the 3216 element (an SKU value)
  std::string url;
};

struct Offer {
  int index = 0;  ///< position in Catalog::offers()
  int shop = 0;   ///< index in Catalog::shops()
  std::string offerId;
  /// The plain product name (no entities), as a shopper reads it.
  std::string name;
  /// The text of the answer's subject element: the name XML-escaped, or raw inside CDATA when
  /// it holds "<" or ">".
  std::string subject;
  /// The text of the answer's details element: HTML with "&", "<", ">" escaped, attribute
  /// quotes raw, text quotes as "&quot;".
  std::string details;
  /// The IMG pictures of the description, in order, then its background pictures, in order.
  std::vector<Picture> descriptionImages;
  std::vector<Picture> descriptionBackgrounds;
  /// The main pictures (imageList/originalImageURI), in order.
  std::vector<Picture> images;
  std::vector<PriceRange> priceRanges;
  std::vector<ProductFeature> features;
  std::vector<Sku> skus;
  std::vector<SkuPicture> skuPictures;
  std::string unit;
  std::string amount;
  std::string amountOnSale;
  std::string productUnitWeight;
  std::string retailPrice;  ///< retailPrice/amount
  std::string postCategryId;
  std::string sendGoodsId;
  std::string freightTemplateId;
  std::string termOfferProcess;
  std::string scid;
  std::string catId;
  std::string keyword;
  /// The price shown on listing pages.
  std::string listPrice;
  /// The encoding the answer declares and is written in: "UTF-8" or (one offer) "gb2312".
  std::string answerEncoding = "UTF-8";
  /// The text of the item page's title element, and whether it is written "<title >".
  std::string itemPageTitle;
  bool titleWithSpace = false;
  /// "http://" + detail host + "/offer/" + offerId + ".html".
  std::string detailUrl;
  /// One of kHostileKinds for an offer of the hostile shop; empty for every other offer.
  std::string hostile;
};

struct Shop {
  int index = 0;
  std::string host;  ///< e.g. "shopa.1688.com"
  std::string name;
  std::string memberId;
  PageLayout layout = PageLayout::kOrdinary;
  std::vector<int> offers;  ///< catalog indices
  std::vector<std::string> scids;
  std::vector<std::string> catIds;
  /// The shop's own description pictures (10 to 20, never missing) that its offers' descriptions
  /// share; empty when CatalogOptions::sharedDescriptionPercent is 0.
  std::vector<Picture> descriptionPool;
};

/// How a listing is addressed; each is one way a user types a listing address.
enum class ListingKind {
  kShop,           ///< whole shop: the shop's /page/offerlist.htm
  kScid,           ///< shop search by "&scid=...&"
  kCatId,          ///< shop search by "&catId=...&"
  kCategoryPath,   ///< shop category page "/category-<catId>.htm"
  kOfferlistPath,  ///< shop category page "/page/offerlist_<scid>.htm?..." (paged as typed)
  kKeywords,       ///< marketplace keyword search "?keywords=..." (paged as typed)
};

struct ListingEntry {
  /// The offer id the page reader derives, or empty for an entry it must skip.
  std::string offerId;
  /// The entry's name as the page shows it (HTML-escaped).
  std::string name;
  std::string price;
  /// The row address the page reader derives (the 1688 detail link or the Taobao item address).
  std::string address;
  bool yieldsRow = true;
};

struct Listing {
  ListingKind kind = ListingKind::kShop;
  int shop = -1;  ///< -1 for keyword searches
  std::string host;
  std::string key;  ///< scid, catId or keyword; empty for a whole shop
  PageLayout layout = PageLayout::kOrdinary;
  /// An address a user types for this listing (ASCII).
  std::string address;
  std::vector<int> offers;  ///< catalog indices in page order
  int totalPages = 0;
};

struct CredentialRecord {
  std::string appkey;     ///< usable form, 7 bytes
  std::string appsecret;  ///< usable form, 10 bytes (what the client signs with)
  /// The gateway accepts this pair; a bad pair's appkey is known but registered with another
  /// secret, so every request signed with it gets an error answer.
  bool valid = true;
};

class Catalog {
 public:
  explicit Catalog(const CatalogOptions& options = {});

  const CatalogOptions& options() const { return m_options; }
  const std::vector<Offer>& offers() const { return m_offers; }
  const std::vector<Shop>& shops() const { return m_shops; }
  /// Every listing: per shop the whole shop, each scid (two address forms) and each catId (two
  /// address forms); then each keyword search, one of them without results.
  const std::vector<Listing>& listings() const { return m_listings; }
  /// The pairs of the credential document, in document order.
  const std::vector<CredentialRecord>& credentials() const { return m_credentials; }
  /// The pictures of every offer of that role, counted once per place they are shown, and their
  /// distinct addresses and bytes.
  PictureTally CountPictures(PictureRole role) const;

  /// The offer with that id, or nullptr.
  const Offer* FindOffer(std::string_view offerId) const;
  /// The shop served under host, or nullptr.
  const Shop* FindShop(std::string_view host) const;
  /// The first listing of that kind (and shop, unless shop is -1), or nullptr.
  const Listing* FindListing(ListingKind kind, int shop = -1) const;
  /// The listing of that kind on host with that key (scid, catId, keyword), or nullptr.
  const Listing* FindListing(ListingKind kind, std::string_view host, std::string_view key) const;
  /// The secret the gateway holds for appkey, or nullptr for an unknown appkey.
  const std::string* GatewaySecret(std::string_view appkey) const;

  /// The entries of page (1-based) of the listing, in page order; empty beyond the last page.
  std::vector<ListingEntry> ListingEntries(const Listing& listing, int page) const;
  /// The address the page reader builds for page (1-based) of the listing.
  std::string PageAddress(const Listing& listing, int page) const;
  /// The listing page as served (GBK): count markers on every page, then the entries.
  std::string ListingPage(const Listing& listing, int page) const;
  /// The item page of an offer (GBK); for an unknown id a page without offer id.
  std::string ItemPage(std::string_view offerId) const;
  /// A Taobao item page (GBK) for the id.
  std::string TaobaoItemPage(std::string_view id) const;
  /// A shop's home page (GBK) with links to its listings.
  std::string ShopHomePage(const Shop& shop) const;

  /// The offer.get answer for the offer (UTF-8, or GBK for the gb2312 one).
  std::string OfferAnswer(const Offer& offer) const;
  /// The answer for an offer id the marketplace does not know: no offer, no msg.
  static std::string NoOfferAnswer();
  /// An error answer whose root holds code and msg.
  static std::string ErrorAnswer(std::string_view code, std::string_view message);
  /// The credential document "/logo.xml": every pair in stored form.
  std::string CredentialDocument() const;

  /// The picture known under host and request target (path percent-decoded, query as sent), or
  /// nullptr. The target is the address the program downloads: "&amp;" read as "&" and CJK
  /// characters of the path as GBK bytes.
  const Picture* FindPicture(std::string_view host, std::string_view decodedTarget) const;
  /// The file bytes of a picture (empty for a missing one); the same picture always gives the
  /// same bytes.
  static std::string PictureBytes(const Picture& picture);
  /// PictureBytes(picture).size(), without making the bytes.
  static std::size_t PictureSize(const Picture& picture);
  /// The request target (path and query, path in GBK) under which the program fetches url.
  static std::string PictureFetchTarget(std::string_view url);

 private:
  void BuildShops();
  void BuildOffers();
  void BuildListings();
  void BuildCredentials();
  /// Gives the picture the padding the options ask for and makes it known under its address.
  void RegisterPicture(Picture& picture);

  CatalogOptions m_options;
  std::vector<Shop> m_shops;
  std::vector<Offer> m_offers;
  std::vector<Listing> m_listings;
  std::vector<CredentialRecord> m_credentials;
  std::map<std::string, int, std::less<>> m_offerById;
  std::map<std::string, std::string, std::less<>> m_gatewaySecrets;
  std::map<std::string, Picture, std::less<>> m_pictures;  // host + fetch target
};

}  // namespace marrowfin::market
