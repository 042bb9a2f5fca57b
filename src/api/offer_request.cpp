#include "api/offer_request.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "api/endpoints.h"

namespace marrowfin::api {

const char kOfferReturnFields[] =
    "offerId,isPrivate,privateProperties,detailsUrl,type,tradeType,postCategryId,offerStatus,"
    "memberId,subject,details,qualityLevel,imageList,productFeatureList,isOfferSupportOnlineTrade,"
    "tradingType,isSupportMix,unit,priceUnit,amount,amountOnSale,saledCount,retailPrice,unitPrice,"
    "priceRanges,termOfferProcess,freightTemplateId,sendGoodsId,productUnitWeight,freightType,"
    "isSkuOffer,isSkuTradeSupported,skuArray,gmtCreate,gmtModified,gmtLastRepost,gmtApproved,"
    "gmtExpire,skuPics";

namespace {

constexpr std::string_view kOfferPath = "param2/1/cn.alibaba.open/offer.get/";

struct MacCtxDeleter {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

// The HMAC implementation is fetched once; a fetched EVP_MAC may be used from any thread.
EVP_MAC* HmacAlgorithm() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Offer ids and appkeys come from pages, list files and the vendor's document; escaping keeps a
// stray "&", "#", "/" or blank from changing the request. Ordinary values pass unchanged, and the
// gateway checks the signature against the decoded (raw) values.
void AppendEscaped(text::Text& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char byte : value) {
    const auto c = static_cast<unsigned char>(byte);
    if (IsUnreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
}

}  // namespace

text::Text OfferSigningText(std::string_view appkey, std::string_view offerId) {
  text::Text signingText;
  signingText.reserve(kOfferPath.size() + appkey.size() + offerId.size() +
                      sizeof(kOfferReturnFields) + 40);
  signingText.append(kOfferPath);
  signingText.append(appkey);
  // The parameters by ascending name; "_aop_responseFormat" has no value.
  signingText.append("_aop_responseFormat");
  signingText.append("offerId").append(offerId);
  signingText.append("returnFields").append(kOfferReturnFields);
  return signingText;
}

text::Text SignRequest(std::string_view secret, std::string_view signingText) {
  EVP_MAC* mac = HmacAlgorithm();
  if (!mac) return {};
  std::unique_ptr<EVP_MAC_CTX, MacCtxDeleter> ctx(EVP_MAC_CTX_new(mac));
  if (!ctx) return {};
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end(),
  };
  // A null key means "keep the previous key" to EVP_MAC_init, so an empty secret needs a
  // non-null pointer.
  static const unsigned char kNoKey = 0;
  const unsigned char* key =
      secret.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(secret.data());
  if (EVP_MAC_init(ctx.get(), key, secret.size(), params) != 1) return {};
  if (EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(signingText.data()),
                     signingText.size()) != 1) {
    return {};
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t outLength = 0;
  if (EVP_MAC_final(ctx.get(), out, &outLength, sizeof(out)) != 1) return {};

  static constexpr char kHex[] = "0123456789abcdef";
  text::Text hex;
  hex.reserve(outLength * 2);
  for (size_t i = 0; i < outLength; ++i) {
    hex.push_back(kHex[out[i] >> 4]);
    hex.push_back(kHex[out[i] & 0x0F]);
  }
  return hex;
}

text::Text BuildOfferRequestUrl(std::string_view offerId, const ApiCredential& credential) {
  text::Text signature =
      SignRequest(credential.appsecret, OfferSigningText(credential.appkey, offerId));
  for (char& c : signature) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }

  text::Text url = "http://";
  url.append(Endpoints().gatewayHost);
  url.append("/openapi/").append(kOfferPath);
  AppendEscaped(url, credential.appkey);
  url.append("?offerId=");
  AppendEscaped(url, offerId);
  // The field list keeps its commas as they are; the gateway reads it that way.
  url.append("&returnFields=").append(kOfferReturnFields);
  url.append("&_aop_responseFormat&_aop_signature=").append(signature);
  return url;
}

}  // namespace marrowfin::api
