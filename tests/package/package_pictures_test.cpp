// The picture files a package record names, read from records as the formats write them.

#include "package/package_pictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/assistant_package.h"
#include "package/offer_record.h"
#include "package/package_body.h"
#include "package/taobao_package.h"
#include "text/gbk.h"

namespace marrowfin::package {
namespace {

using text::Text;

// The record as it lies in a package body: field markers made quotes.
Text FinalRecord(const Text& withMarkers) {
  // Append turns the markers into quotes. The record is then read back as record 0, the only one
  // in the body.
  PackageBody body;
  EXPECT_TRUE(body.Append(withMarkers));
  std::string record;
  EXPECT_TRUE(body.ReadRecord(0, record));
  return record;
}

// The names ForEachNamedPicture hands for record, in order, UTF-8.
std::vector<std::string> NamesIn(const Text& record, const PackageLayout& layout,
                                 std::string_view extension, bool* read = nullptr) {
  std::vector<std::string> names;
  // "p" is the picture folder name that description addresses must lie in. Names arrive in GBK and
  // are turned into UTF-8 for comparison. The result, whether the record could be read, is passed
  // out only when read is given.
  const bool whole = ForEachNamedPicture(
      record, layout, extension, "p",
      [&names](std::string_view name) { names.push_back(text::GbkToUtf8(name)); });
  if (read != nullptr) *read = whole;
  return names;
}

TEST(PackagePicturesTest, MainPicturesAndLocalDescriptionAddressesOfThePictureFolder) {
  struct Case {
    const char* name;
    std::string pictureField;
    std::string description;  // UTF-8, quotes doubled as the cleaned description holds them
    std::vector<std::string> files;
  };
  // Description addresses carry doubled quotes, as the cleaned description holds them, and end in
  // the picture folder p.
  const std::string local = "<IMG src=\"\"file:///D:/data/p/";
  // Main picture entries give the text before their first colon plus the extension: "a1:1:0:|;"
  // yields "a1.tbi". A doubled quote in a folder reads as one quote, and %23 reads as #. An empty
  // folder leaves only the file name. The last case yields nothing: an http address, folder q, a
  // non-picture name, a path climbing with .., and an uppercase hexadecimal name.
  const Case cases[] = {
      {"main pictures", "a1:1:0:|;b2:1:1:|;", "", {"a1.tbi", "b2.tbi"}},
      {"a description picture of each kind of name",
       "",
       local + "红色T恤/0123456789abcdef.jpg\"\">" + local +
           "红色T恤/0123456789abcdef.0A1B2C3D4E.JPG\"\"><p background=\"\"file:///home/u/p/" +
           "x/fedcba9876543210.png\"\">",
       {"红色T恤/0123456789abcdef.jpg", "红色T恤/0123456789abcdef.0A1B2C3D4E.JPG",
        "x/fedcba9876543210.png"}},
      {"a folder whose title held a quote or #",
       "",
       local + "a\"\"b/0123456789abcdef.gif\"\">" + local + "c%23d/0123456789abcdef.gif\"\">",
       {"a\"b/0123456789abcdef.gif", "c#d/0123456789abcdef.gif"}},
      {"a title of nothing but removed characters",
       "",
       local + "/0123456789abcdef.bmp\"\">",
       {"0123456789abcdef.bmp"}},
      {"what names no file of the picture folder",
       "",
       "<IMG src=\"\"http://img.taobao.com/0123456789abcdef.jpg\"\">"
       "<IMG src=\"\"file:///D:/data/q/f/0123456789abcdef.jpg\"\">" +
           local + "f/readme.txt\"\">" + local + "../0123456789abcdef.jpg\"\">" + local +
           "f/0123456789ABCDEF.jpg\"\">",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OfferRecord offer;
    offer.offerId = "42";
    offer.title = text::Utf8ToGbk("标题");
    offer.pictureField = c.pictureField;
    offer.description = text::Utf8ToGbk(c.description);
    bool read = false;
    EXPECT_EQ(NamesIn(FinalRecord(FormatTaobaoRecord(offer)), TaobaoPackageLayout(), ".tbi", &read),
              c.files);
    EXPECT_TRUE(read);
    // The same offer through the tab-separated format names its main pictures with .ali.
    // Description names keep their own extensions, so only names ending in .tbi are swapped.
    EXPECT_EQ(NamesIn(FinalRecord(FormatAssistantRecord(offer)), AssistantPackageLayout(), ".ali"),
              [&c] {
                std::vector<std::string> files = c.files;
                for (std::string& file : files)
                  if (file.ends_with(".tbi")) file.replace(file.size() - 4, 4, ".ali");
                return files;
              }());
  }
}

TEST(PackagePicturesTest, ARecordOfOtherFieldsNamesNothing) {
  bool read = true;
  // A two-field record lacks the layout's fields, and an unclosed quote leaves the record
  // unreadable. Both name nothing, and both report false.
  EXPECT_TRUE(NamesIn("a1:1:0:|;,\"b\"\r\n", TaobaoPackageLayout(), ".tbi", &read).empty());
  EXPECT_FALSE(read);
  EXPECT_TRUE(NamesIn("\"unended\r\n", TaobaoPackageLayout(), ".tbi", &read).empty());
  EXPECT_FALSE(read);
}

}  // namespace
}  // namespace marrowfin::package
