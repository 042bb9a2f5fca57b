/*
 * Checks how an offer.get request address is built: the fixed list of fields to return, the text
 * that is signed, the signature, and the final URL. SignRequest is HMAC-SHA1 keyed by the
 * appsecret and returns 40 lower-case hex digits. BuildOfferRequestUrl puts the appkey in the
 * path, escapes the values, and appends the upper-cased signature of OfferSigningText as the last
 * parameter. The fixture points the gateway host at gw.example.test so the expected addresses do
 * not depend on the configured endpoints.
 */
#include "api/offer_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "api/endpoints.h"

namespace marrowfin::api {
namespace {

// Upper-cases each byte, matching the upper-case hex digits the address carries.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

class OfferRequestTest : public ::testing::Test {
 protected:
  // Endpoints are process-wide, so each case sets the gateway host again before building
  // addresses.
  void SetUp() override {
    EndpointConfig config;
    config.gatewayHost = "gw.example.test";
    SetEndpoints(config);
  }
};

// 38 commas mean 39 names. Spaces or empty names would change both the address and the signed
// text.
TEST(OfferReturnFieldsTest, ThirtyNineNamesWithoutSpaces) {
  std::string fields = kOfferReturnFields;
  EXPECT_EQ(std::count(fields.begin(), fields.end(), ','), 38);
  EXPECT_EQ(fields.find(' '), std::string::npos);
  EXPECT_EQ(fields.find(",,"), std::string::npos);
  EXPECT_TRUE(fields.starts_with("offerId,isPrivate,privateProperties,detailsUrl,"));
  EXPECT_NE(fields.find(",postCategryId,"), std::string::npos);  // the gateway's own spelling
  EXPECT_TRUE(fields.ends_with(",gmtApproved,gmtExpire,skuPics"));
}

// The signing text is the API path ending in the appkey, followed by each parameter name with its
// value appended. The names come in byte order: _aop_responseFormat (no value), offerId, then
// returnFields. '_' (0x5F) sorts before 'o' (0x6F) and 'r' (0x72). Empty appkey and offer id leave
// all the other parts in place.
TEST(OfferSigningTextTest, NamesInByteOrderEachFollowedByItsValue) {
  EXPECT_EQ(OfferSigningText("K", "123"),
            std::string("param2/1/cn.alibaba.open/offer.get/K_aop_responseFormatofferId123"
                        "returnFields") +
                kOfferReturnFields);
  EXPECT_EQ(
      OfferSigningText("", ""),
      std::string("param2/1/cn.alibaba.open/offer.get/_aop_responseFormatofferIdreturnFields") +
          kOfferReturnFields);
}

// Each row pairs a key and data with the expected lower-case digest. The keys range from empty to
// 80 bytes, longer than the 64-byte SHA-1 block, so hashing of an overlong key is covered too.
TEST(SignRequestTest, KnownVectors) {
  struct Case {
    std::string key;
    std::string data;
    const char* digest;
  } cases[] = {
      {"test123", "param2/1/system/currentTime/1000000a1b2",
       "33e54f4f7b989e3e0e912d3fbd2f1a03ca7cce88"},
      // RFC 2202, section 3.
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16"
       "\x17\x18\x19",
       std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
      {"", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
  };
  for (const Case& c : cases) EXPECT_EQ(SignRequest(c.key, c.data), c.digest) << c.data;
}

// The address is the gateway host, the path ending in the appkey, then offerId, returnFields, and
// a bare _aop_responseFormat with no '='. Last comes the 40-digit upper-case signature over the
// same appkey and offer id.
TEST_F(OfferRequestTest, AddressShape) {
  ApiCredential credential{"1234567", "SECRET"};
  std::string signature = Upper(SignRequest("SECRET", OfferSigningText("1234567", "123")));
  ASSERT_EQ(signature.size(), 40u);
  EXPECT_EQ(signature.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  std::string url = BuildOfferRequestUrl("123", credential);
  EXPECT_EQ(url, std::string("http://gw.example.test/openapi/param2/1/cn.alibaba.open/offer.get/"
                             "1234567?offerId=123&returnFields=") +
                     kOfferReturnFields + "&_aop_responseFormat&_aop_signature=" + signature);
  EXPECT_NE(url.find(std::string("&returnFields=") + kOfferReturnFields +
                     "&_aop_responseFormat&_aop_signature="),
            std::string::npos);
}

TEST_F(OfferRequestTest, PublicVectorSignatureIsUpperCasedInTheAddress) {
  EXPECT_EQ(Upper(SignRequest("test123", "param2/1/system/currentTime/1000000a1b2")),
            "33E54F4F7B989E3E0E912D3FBD2F1A03CA7CCE88");
}

// Different credentials change both the appkey segment of the path and the signature. The
// signature is taken as everything after _aop_signature=, so it must remain the last parameter.
TEST_F(OfferRequestTest, CredentialsChangePathAndSignature) {
  std::string first = BuildOfferRequestUrl("555", {"1111111", "secretA"});
  std::string second = BuildOfferRequestUrl("555", {"2222222", "secretB"});
  EXPECT_NE(first.find("/offer.get/1111111?"), std::string::npos);
  EXPECT_NE(second.find("/offer.get/2222222?"), std::string::npos);
  std::string marker = "_aop_signature=";
  std::string firstSignature = first.substr(first.find(marker) + marker.size());
  std::string secondSignature = second.substr(second.find(marker) + marker.size());
  EXPECT_EQ(firstSignature.size(), 40u);
  EXPECT_EQ(secondSignature.size(), 40u);
  EXPECT_NE(firstSignature, secondSignature);
}

// An empty offer id still gives offerId= with an empty value, and the signature is computed over
// that empty value.
TEST_F(OfferRequestTest, EmptyOfferIdStillGivesAnAddress) {
  std::string url = BuildOfferRequestUrl("", {"1234567", "s"});
  EXPECT_NE(url.find("?offerId=&returnFields="), std::string::npos);
  // 15 is the length of _aop_signature=.
  EXPECT_EQ(url.substr(url.find("_aop_signature=") + 15),
            Upper(SignRequest("s", OfferSigningText("1234567", ""))));
}

// Characters that could end the path or start a new parameter are percent-escaped in the address:
// '/' as %2F, '?' as %3F, '&' as %26, '=' as %3D and '#' as %23. So 1&x=2#f remains a single
// offerId value.
TEST_F(OfferRequestTest, ReservedCharactersCannotAddParameters) {
  std::string url = BuildOfferRequestUrl("1&x=2#f", {"ab/c?", "s"});
  EXPECT_NE(url.find("/offer.get/ab%2Fc%3F?offerId=1%26x%3D2%23f&returnFields="),
            std::string::npos);
  // The signature covers the values themselves, as the gateway decodes them.
  EXPECT_EQ(url.substr(url.find("_aop_signature=") + 15),
            Upper(SignRequest("s", OfferSigningText("ab/c?", "1&x=2#f"))));
}

}  // namespace
}  // namespace marrowfin::api
