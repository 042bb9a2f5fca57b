#include "api/xml_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"
#include "text/gbk.h"

namespace marrowfin::api {
namespace {

using text::Text;

std::string ReadDataFile(const std::string& name) {
  return test_support::ReadFile(std::filesystem::path(MARROWFIN_TEST_DATA) / name);
}

std::vector<Text> ChildNames(const XmlDocument& doc, XmlPath path) {
  std::vector<Text> names;
  doc.GetChildNames(path, names);
  return names;
}

// ---- numbering and paths -----------------------------------------------------------------------

TEST(XmlDocumentTest, NodesAreNumberedInTheOrderTheirElementsEnd) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r><a>1</a><b/><a>2</a></r>"));
  const XmlTree tree = doc.CloneTree();
  ASSERT_EQ(tree.nodes.size(), 4u);
  EXPECT_EQ(tree.root, 4);
  const std::vector<std::pair<Text, Text>> expected = {
      {"a", "1"}, {"b", ""}, {"a", "2"}, {"r", ""}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(tree.nodes[i].name, expected[i].first) << i;
    EXPECT_EQ(tree.nodes[i].text, expected[i].second) << i;
    EXPECT_EQ(tree.nodes[i].number, static_cast<int>(i + 1));
    EXPECT_EQ(tree.nodes[i].parent, i < 3 ? 4 : 0) << i;
  }
  EXPECT_EQ(tree.nodes[3].children, (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(XmlDocumentTest, PathsSelectByNamePositionAndNumber) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r><a>1</a><b/><a>2</a><c><d>4</d></c></r>"));
  struct Case {
    const char* path;
    int found;
    const char* text;
  };
  const Case cases[] = {
      {"r", 1, ""},        {"@1", 1, ""},     {"r/a", 1, "1"},
      {"@1/@3", 1, "2"},   {"@#3", 1, "2"},   {"@#0", 1, ""},
      {"r/@1", 1, "1"},    {"r/c/d", 1, "4"}, {"@#5/d", 1, "4"},
      {"r/@4/@1", 1, "4"}, {"@1/b", 1, ""},   {"@2", 0, ""},
      {"@0", 0, ""},       {"r/@0", 0, ""},   {"r/@5", 0, ""},
      {"r/@-1", 0, ""},    {"@#7", 0, ""},    {"@#99999999999", 0, ""},
      {"@", 0, ""},        {"r/@", 0, ""},    {"@#", 0, ""},
      {"@#x", 0, ""},      {"r/@#1x", 0, ""}, {"R", 0, ""},
      {"x", 0, ""},        {"r/x", 0, ""},    {"", 0, ""},
      {"r/", 0, ""},       {"/r", 0, ""},     {"r//a", 0, ""},
      {"a", 0, ""},        {"r/d", 0, ""},
  };
  for (const Case& c : cases) {
    int found = -1;
    doc.CountChildren(c.path, &found);
    EXPECT_EQ(found, c.found) << c.path;
    EXPECT_EQ(doc.GetNodeText(c.path), c.text) << c.path;
  }
  EXPECT_EQ(doc.CountChildren("r"), 4);
  EXPECT_EQ(doc.CountChildren("@#5"), 1);
  EXPECT_EQ(ChildNames(doc, "@1"), (std::vector<Text>{"a", "b", "a", "c"}));
}

TEST(XmlDocumentTest, FirstSegmentMatchesTheRootWhateverItsName) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<error_response><code>7</code><msg>bad</msg></error_response>"));
  EXPECT_EQ(doc.GetNodeText("@1/msg"), "bad");
  ASSERT_TRUE(doc.LoadFromBytes("<rsp><code>7</code></rsp>"));
  EXPECT_EQ(doc.GetNodeText("@1/msg"), "");
  // A root named like a position is found by its name too.
  ASSERT_TRUE(doc.LoadFromBytes("<@x><y>1</y></@x>"));
  EXPECT_EQ(doc.GetNodeText("@x/y"), "1");
}

TEST(XmlDocumentTest, EmptyDocumentFindsNothing) {
  XmlDocument doc;
  for (const char* path : {"@1", "@#0", "r", "@1/msg"}) {
    int found = -1;
    EXPECT_EQ(doc.CountChildren(path, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(doc.RemoveNode(path), 0);
  }
  std::vector<Text> names{"stale"};
  EXPECT_EQ(doc.GetChildNames("@1", names), 0);
  EXPECT_TRUE(names.empty());
  Text name = "stale";
  EXPECT_FALSE(doc.GetRootName(name));
  EXPECT_EQ(name, "");
  EXPECT_EQ(doc.ToText(), "");
}

// ---- read-then-remove ---------------------------------------------------------------------------

TEST(XmlDocumentTest, RemovingTheFirstOfANameExposesTheNext) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<a><b><v>1</v></b><c/><b><v>2</v></b></a>"));
  EXPECT_EQ(doc.GetNodeText("a/b/v"), "1");
  EXPECT_EQ(doc.RemoveNode("a/b"), 1);
  EXPECT_EQ(doc.GetNodeText("a/b/v"), "2");
  EXPECT_EQ(doc.CountChildren("a/b"), 1);
  EXPECT_EQ(doc.RemoveNode("a/b"), 1);
  int found = -1;
  EXPECT_EQ(doc.CountChildren("a/b", &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(doc.GetNodeText("a/b/v"), "");
  EXPECT_EQ(doc.RemoveNode("a/b"), 0);
  EXPECT_EQ(ChildNames(doc, "a"), (std::vector<Text>{"c"}));

  // Removed nodes keep their numbers but cannot be reached, not even by number.
  EXPECT_EQ(doc.GetNodeText("@#1"), "");
  EXPECT_EQ(doc.CountChildren("@#2", &found), 0);
  EXPECT_EQ(found, 0);
  const XmlTree tree = doc.CloneTree();
  EXPECT_EQ(tree.nodes.size(), 6u);
  // Freed in removal order, each node before its children.
  EXPECT_EQ(tree.freeList, (std::vector<std::int32_t>{2, 1, 5, 4}));
}

TEST(XmlDocumentTest, TheRootIsNeverRemoved) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<a><b>1</b></a>"));
  EXPECT_EQ(doc.RemoveNode("a"), 1);
  EXPECT_EQ(doc.RemoveNode("@1"), 1);
  EXPECT_EQ(doc.RemoveNode("@#0"), 1);
  EXPECT_EQ(doc.GetNodeText("a/b"), "1");
  EXPECT_TRUE(doc.CloneTree().freeList.empty());
}

// ---- texts
// ---------------------------------------------------------------------------------------

TEST(XmlDocumentTest, TextsAreKeptAsRead) {
  struct Case {
    const char* xml;
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"<a>x<b/>y</a>", "a", "x"},
      {"<a>  x  </a>", "a", "  x  "},
      {"<a>\r\n  <b>1</b>\r\n</a>", "a", ""},
      {"<a>\t\r\n</a>", "a", ""},
      {"<a>x &amp; y &lt;z&gt;</a>", "a", "x &amp; y &lt;z&gt;"},
      {"<a>it's \"quoted\"</a>", "a", "it's \"quoted\""},
      {"<a>x</a >\r\n", "a", "x"},
      {"<a>x</ a>", "a", "x"},
      {"<!DOCTYPE a><?pi x?><!-- note --><a>x</a>", "a", "x"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(c.xml)) << c.xml;
    EXPECT_EQ(doc.GetNodeText(c.path), c.text) << c.xml;
  }
}

TEST(XmlDocumentTest, CdataReplacesTheWholeText) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<d>pre<![CDATA[<p>1</p>]]>post</d>"));
  EXPECT_EQ(doc.GetNodeText("d"), "<p>1</p>");
  ASSERT_EQ(doc.CdataItems(), (std::vector<Text>{"<p>1</p>"}));
  EXPECT_TRUE(std::regex_match(doc.CdataMarker(), std::regex("@[A-Z]{5}")));

  ASSERT_TRUE(doc.LoadFromBytes(
      "<r><a><![CDATA[1]]></a><b>x<![CDATA[2\"]]>y<![CDATA[3]]></b><c><![CDATA[]]></c>"
      "<e><![CDATA[ \r\n ]]></e></r>"));
  EXPECT_EQ(doc.GetNodeText("r/a"), "1");
  EXPECT_EQ(doc.GetNodeText("r/b"), "2\"");  // the first section wins; its quote cuts nothing
  EXPECT_EQ(doc.GetNodeText("r/c"), "");
  EXPECT_EQ(doc.GetNodeText("r/e"), "");  // whitespace only, like any text
  EXPECT_EQ(doc.CdataItems().size(), 5u);
}

TEST(XmlDocumentTest, CdataOutsideTextsLeavesItsPlaceholder) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r a=\"<![CDATA[q]]>\"/>"));
  Text value;
  ASSERT_EQ(doc.GetAttribute("r", "a", value), 1);
  EXPECT_EQ(value, doc.CdataMarker() + ",1.");
}

TEST(XmlDocumentTest, MarkerLikeTextIsNotTakenForAPlaceholder) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r><a>@ABCDE,1.</a><b>@QWERT,1.</b><c><![CDATA[z]]></c></r>"));
  EXPECT_NE(doc.CdataMarker(), "@ABCDE");
  EXPECT_NE(doc.CdataMarker(), "@QWERT");
  EXPECT_EQ(doc.GetNodeText("r/a"), "@ABCDE,1.");
  EXPECT_EQ(doc.GetNodeText("r/b"), "@QWERT,1.");
  EXPECT_EQ(doc.GetNodeText("r/c"), "z");
}

TEST(XmlDocumentTest, UnterminatedCdataRunsToTheEnd) {
  XmlDocument doc;
  // The section swallows the rest, end tags included: only <a/> ever ends.
  ASSERT_TRUE(doc.LoadFromBytes("<r><a/><b><![CDATA[x</b></r>"));
  EXPECT_EQ(doc.CdataItems(), (std::vector<Text>{"x</b></r>"}));
  EXPECT_EQ(doc.GetRootNameEx(), "a");
  ASSERT_TRUE(doc.LoadFromBytes("<r><![CDATA["));
  EXPECT_EQ(doc.CdataItems(), (std::vector<Text>{""}));
  EXPECT_EQ(doc.GetRootNameEx(), "");
}

// ---- quotes and attributes -------------------------------------------------------------------

TEST(XmlDocumentTest, AQuoteInTextStopsCuttingWhenQuoteAware) {
  const char* xml = "<r><a>\"</a><b>2</b></r>";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes(xml, true, false));
  EXPECT_EQ(doc.GetNodeText("r/b"), "2");
  EXPECT_EQ(doc.GetNodeText("r/a"), "\"");
  // Everything after the quote is one piece: no element ends, so there is no root.
  ASSERT_TRUE(doc.LoadFromBytes(xml, true, true));
  bool ok = true;
  EXPECT_EQ(doc.GetRootNameEx(&ok), "");
  EXPECT_FALSE(ok);
  // A quoted "<" does not cut, so the attribute keeps it.
  ASSERT_TRUE(doc.LoadFromBytes("<r><a t=\"1<2\">x</a></r>", true, true));
  Text value;
  EXPECT_EQ(doc.GetAttribute("r/a", "t", value), 1);
  EXPECT_EQ(value, "1<2");
  EXPECT_FALSE(doc.LoadFromBytes("<r><a t=\"1<2\">x</a></r>", true, false));
}

TEST(XmlDocumentTest, AttributesAreReadInOrderWithTheirQuirks) {
  XmlDocument doc;
  ASSERT_TRUE(
      doc.LoadFromBytes("<a x='1' y=\"3 4\" z = \"5\" w=a\"b\"c  v=\"k=v\" x=\"dup\" e= />"));
  std::vector<Text> names;
  ASSERT_EQ(doc.GetAttributeNames("a", names), 1);
  EXPECT_EQ(names, (std::vector<Text>{"x", "y", "z", "w", "v", "x", "e"}));
  const std::pair<const char*, const char*> values[] = {{"x", "'1'"}, {"y", "3 4"}, {"z", "5"},
                                                        {"w", "abc"}, {"v", "k=v"}, {"e", ""}};
  for (const auto& [name, expected] : values) {
    Text value = "stale";
    EXPECT_EQ(doc.GetAttribute("a", name, value), 1) << name;
    EXPECT_EQ(value, expected) << name;
  }
  Text value = "stale";
  EXPECT_EQ(doc.GetAttribute("a", "X", value), 0);
  EXPECT_EQ(value, "");
  EXPECT_EQ(doc.GetAttribute("nothing", "x", value), 0);
  int found = 0;
  EXPECT_EQ(doc.CountAttributes("a", &found), 7);
  EXPECT_EQ(found, 1);
}

TEST(XmlDocumentTest, WhitespaceNextToEqualsGoesInTheFixedOrder) {
  XmlDocument doc;
  Text value;
  // " =" goes first, then "\t=": both removed.
  ASSERT_TRUE(doc.LoadFromBytes("<a x\t =\r\n\"1\"/>"));
  EXPECT_EQ(doc.GetAttribute("a", "x", value), 1);
  EXPECT_EQ(value, "1");
  // Removing "\t=" makes a " =" that is not looked at again: "x" is left without "=".
  EXPECT_FALSE(doc.LoadFromBytes("<a x \t=\"1\"/>"));
  // Inside quotes too.
  ASSERT_TRUE(doc.LoadFromBytes("<a x=\"p = q\"/>"));
  EXPECT_EQ(doc.GetAttribute("a", "x", value), 1);
  EXPECT_EQ(value, "p=q");
}

// ---- failures ---------------------------------------------------------------------------------

TEST(XmlDocumentTest, LoadFailuresLeaveTheDocumentEmpty) {
  const char* failing[] = {
      "<a>x<b>1</b>tail</a>",  // the same inside an element
      "<a>x</a>y",             // text after an end tag becomes part of its name
      "abc<r/>",               // a first piece without ">"
      "<r><a</r>",             // a piece without ">"
      "<r></r/>",              // "/" right before the end tag's ">"
      "</r>",                  // an end tag with nothing open
      "<r></s>",               // mismatched end tag
      "<r><a></r>",            // mismatched end tag
      "<r a/>",                // attribute without "="
      "<r a=1 b/>",            // attribute without "="
      "<r><a>></a></r>",       // a ">" right after the start tag: the name is "a>"
      "<r><a>1 > 0</a></r>",   // a raw ">" moves the tag's end: name "a>1"
      "<a\tx=\"1\">t</a>",     // tabs do not separate: the name is the whole tag
      "< a>x</a>",             // the name before the first space is empty
      "<r><a x='1 2'/></r>",   // single quotes do not hold a space
  };
  for (const char* xml : failing) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes("<ok><v>1</v></ok>"));
    EXPECT_FALSE(doc.LoadFromBytes(xml)) << xml;
    EXPECT_EQ(doc.GetNodeText("ok/v"), "") << xml;
    EXPECT_EQ(doc.CountChildren("@1"), 0) << xml;
    EXPECT_TRUE(doc.CloneTree().nodes.empty()) << xml;
  }
}

TEST(XmlDocumentTest, OpenElementsAtTheEndAreDropped) {
  struct Case {
    const char* xml;
    const char* root;  // empty: no root
  };
  const Case cases[] = {
      {"", ""},
      {"  \r\n ", ""},
      {"<r><a>", ""},
      {"<r><a/>", "a"},
      {"<r><a>1</a><b>", "a"},
      {"<a/><b/>", "b"},
      {"<?xml version=\"1.0\"?>", ""},
      {"<r>\"</r>\"<b></b>", "b"},  // the quoted stretch hides the end tag of r
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadFromBytes(c.xml)) << c.xml;
    EXPECT_EQ(doc.GetRootNameEx(), c.root) << c.xml;
  }
}

TEST(XmlDocumentTest, ALoadKeepsNothingOfTheLastDocument) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r><a><![CDATA[1]]></a><b>2</b></r>"));
  ASSERT_EQ(doc.RemoveNode("r/b"), 1);
  ASSERT_TRUE(doc.LoadFromBytes("<s><c>3</c></s>"));
  EXPECT_EQ(doc.GetNodeText("r/a"), "");
  EXPECT_EQ(doc.GetNodeText("s/c"), "3");
  EXPECT_TRUE(doc.CdataItems().empty());
  EXPECT_TRUE(doc.CdataMarker().empty());
  const XmlTree tree = doc.CloneTree();
  EXPECT_EQ(tree.nodes.size(), 2u);
  EXPECT_TRUE(tree.freeList.empty());
}

// ---- encodings --------------------------------------------------------------------------------

TEST(XmlDocumentTest, EncodingDecidesTheConversion) {
  const std::string gbk = GBK("中文");
  const std::string utf8 = "中文";
  ASSERT_NE(gbk, utf8);
  struct Case {
    std::string declaration;
    const std::string& body;
    bool convertEncoding;
    const std::string& expected;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", utf8, false, gbk},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", utf8, true, gbk},
      {"<?xml version=\"1.0\" ENCODING = \" Utf-8 \" ?>", utf8, false, gbk},
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?>", gbk, true, gbk},
      {"<?xml version=\"1.0\" encoding=\"GB2312\"?>", gbk, false, gbk},
      {"", utf8, true, gbk},
      {"", utf8, false, utf8},
      {"<?xml version=\"1.0\" encoding=\"GBK\"?>", gbk, false, gbk},
      {"<?xml version=\"1.0\" encoding='utf-8'?>", utf8, true, gbk},
      {"<?xml version=\"1.0\" encoding='utf-8'?>", utf8, false, utf8},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(c.declaration + "<r>" + c.body + "</r>", c.convertEncoding))
        << c.declaration;
    EXPECT_EQ(doc.GetNodeText("r"), c.expected) << c.declaration << " " << c.convertEncoding;
  }
  // GBK bytes declared as something else are read as UTF-8 when converting: they do not survive.
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<?xml encoding=\"GBK\"?><r>" + gbk + "</r>", true));
  EXPECT_NE(doc.GetNodeText("r"), gbk);
  // The first "encoding" anywhere decides, even in a text.
  ASSERT_TRUE(doc.LoadFromBytes("<r note=\"encoding=gb2312?>\"><b>" + utf8 + "</b></r>", true));
  EXPECT_EQ(doc.GetNodeText("r/b"), utf8);
}

TEST(XmlDocumentTest, ConvertedTextEqualsTheWholeDataConverted) {
  // Malformed and truncated sequences next to ASCII runs long and short: the text read must be
  // what converting the whole data at once gives.
  const std::string fragments[] = {"中",
                                   "\xE4\xB8",
                                   "\xE4",
                                   "\xAD",
                                   "\xFF",
                                   "\xC0\x80",
                                   "\xF0\x9F\x98\x80",
                                   "\xF0\x9F",
                                   "\xEF\xBB\xBF",
                                   "é",
                                   "x",
                                   " ",
                                   "≥",
                                   std::string(255, 'a'),
                                   std::string(256, 'b'),
                                   std::string(300, 'c')};
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string payload = "t";
    const int count = static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) payload += fragments[random() % std::size(fragments)];
    const std::string data = "<r>" + payload + "</r>";
    const std::string whole = text::Utf8ToGbk(data);
    ASSERT_TRUE(whole.starts_with("<r>") && whole.ends_with("</r>"));
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(data, true, false));
    ASSERT_EQ(doc.GetNodeText("r"), whole.substr(3, whole.size() - 7)) << round;
  }
}

// ---- editing and writing ----------------------------------------------------------------------

TEST(XmlDocumentTest, ToTextWritesTheTreeWithoutEscaping) {
  XmlDocument doc;
  ASSERT_TRUE(
      doc.LoadFromBytes("<r k=\"v\" q='1'><a>1</a><b>x&lt;</b><c><![CDATA[<p>]]></c><d/></r>"));
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"gb2312\"?><r k=\"v\" q=\"'1'\"><a>1</a><b>x&lt;</b>"
      "<c><![CDATA[<p>]]></c><d></d></r>";
  EXPECT_EQ(doc.ToText(), expected);
  EXPECT_EQ(doc.ToBytes(), text::ToBytes(expected));

  XmlDocument again;
  ASSERT_TRUE(again.LoadFromBytes(doc.ToText()));
  EXPECT_EQ(again.ToText(), expected);

  ASSERT_EQ(doc.RemoveNode("r/a"), 1);
  ASSERT_EQ(doc.SetNodeName("r", ""), 1);
  EXPECT_EQ(doc.ToText(), "");
}

TEST(XmlDocumentTest, SaveToFileWritesToText) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r><a>1</a></r>"));
  const test_support::TempFolder folder("marrowfin-xml");
  const auto path = folder.path() / "save_test.xml";
  ASSERT_TRUE(doc.SaveToFile(path.string()));
  EXPECT_EQ(test_support::ReadFile(path), doc.ToText());
  EXPECT_FALSE(doc.SaveToFile("/nonexistent-dir/x.xml"));
}

TEST(XmlDocumentTest, EditingOperations) {
  XmlDocument doc;
  EXPECT_FALSE(doc.CreateDocument(" \t@r"));
  EXPECT_FALSE(doc.CreateDocument("\r\n<r"));
  EXPECT_FALSE(doc.CreateDocument(" "));
  ASSERT_TRUE(doc.CreateDocument("root"));
  ASSERT_TRUE(doc.LoadFromBytes("<x/>"));
  EXPECT_FALSE(doc.CreateDocument("@r"));  // changes nothing
  EXPECT_EQ(doc.GetRootNameEx(), "x");

  ASSERT_TRUE(doc.CreateDocument("root"));
  EXPECT_EQ(doc.AppendChild("root", "a", "1"), 1);
  EXPECT_EQ(doc.AppendChild("root", "b", "2"), 1);
  EXPECT_EQ(doc.AppendChild("root/b", "c", "3"), 1);
  EXPECT_EQ(doc.AppendChild("nothing", "c", "3"), 0);
  EXPECT_EQ(doc.GetNodeText("@#4"), "3");
  EXPECT_EQ(doc.RemoveNode("root/b"), 1);  // frees 3, then 4
  EXPECT_EQ(doc.AppendChild("root", "d", "4"), 1);
  EXPECT_EQ(doc.AppendChild("root/d", "e", "5"), 1);
  // The oldest free numbers are taken first.
  EXPECT_EQ(doc.GetNodeText("@#3"), "4");
  EXPECT_EQ(doc.GetNodeText("@#4"), "5");
  EXPECT_EQ(doc.CountChildren("@#4"), 0);
  EXPECT_EQ(doc.AppendChild("root", "f", ""), 1);
  EXPECT_EQ(doc.CloneTree().nodes.size(), 5u);

  EXPECT_EQ(doc.AppendAttribute("root/a", "k", "v"), 1);
  EXPECT_EQ(doc.AppendAttribute("root/a", "k", "w"), 1);
  EXPECT_EQ(doc.AppendAttribute("root/a", "m", "n"), 1);
  EXPECT_EQ(doc.SetAttribute("root/a", "k", "v2"), 1);
  EXPECT_EQ(doc.SetAttribute("root/a", "missing", "x"), 0);
  EXPECT_EQ(doc.RenameAttribute("root/a", "m", "m2"), 1);
  EXPECT_EQ(doc.RenameAttribute("root/a", "missing", "x"), 0);
  EXPECT_EQ(doc.RemoveAttribute("root/a", "k"), 1);
  EXPECT_EQ(doc.RemoveAttribute("root/a", "missing"), 0);
  EXPECT_EQ(doc.SetNodeText("root/a", "t"), 1);
  EXPECT_EQ(doc.SetNodeName("root/f", "g"), 1);
  EXPECT_EQ(doc.SetNodeText("nothing", "t"), 0);
  EXPECT_EQ(doc.ToText(),
            "<?xml version=\"1.0\" encoding=\"gb2312\"?><root><a k=\"w\" m2=\"n\">t</a>"
            "<d>4<e>5</e></d><g></g></root>");
  int count = -1;
  EXPECT_EQ(doc.GetChildCount("root", count), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(doc.GetChildCount("root/zz", count), 0);
  EXPECT_EQ(count, 0);

  doc.Clear();
  EXPECT_EQ(doc.GetRootNameEx(), "");
  EXPECT_EQ(doc.AppendChild("@1", "a", ""), 0);
}

TEST(XmlDocumentTest, CopiesAndTreesAreIndependent) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r><a>1</a><a>2</a></r>"));
  XmlDocument copy = doc;
  ASSERT_EQ(copy.RemoveNode("r/a"), 1);
  EXPECT_EQ(copy.GetNodeText("r/a"), "2");
  EXPECT_EQ(doc.GetNodeText("r/a"), "1");

  const XmlTree tree = copy.CloneTree();
  ASSERT_TRUE(doc.LoadFromBytes("<other/>"));
  doc.AssignTree(tree);
  EXPECT_EQ(doc.GetNodeText("r/a"), "2");
  EXPECT_EQ(doc.GetNodeText("@#1"), "");  // still removed
  EXPECT_EQ(doc.AppendChild("r", "b", "x"), 1);
  EXPECT_EQ(doc.GetNodeText("@#1"), "x");  // the removed number is reused
}

// ---- a marketplace answer ---------------------------------------------------------------------

constexpr const char* kBase = "rsp/Responses/Response/Result/result/toReturn/";

std::string P(const char* tail) { return std::string(kBase) + tail; }

class OfferAnswerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(OfferAnswerTest, WorkersReadTheFieldsAndWalkRepeatedElements) {
  const std::string bytes = ReadDataFile(GetParam());
  ASSERT_FALSE(bytes.empty());
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes(bytes, true, true));
  EXPECT_EQ(doc.GetNodeText("@1/msg"), "");
  EXPECT_EQ(doc.GetNodeText(P("subject")), GBK("2014新款 韩版纯棉T恤 &amp;amp; 短袖*男女|款"));
  EXPECT_EQ(doc.GetNodeText(P("amount")), "5000");
  EXPECT_EQ(doc.GetNodeText(P("retailPrice/amount")), "25.00");
  EXPECT_EQ(doc.GetNodeText(P("unit")), GBK("件"));
  EXPECT_EQ(doc.GetNodeText(P("termOfferProcess")), "-1");

  const std::string html =
      GBK("<p><img src=\"http://img.china.alibaba.com/img/ibank/2014/d1.jpg\" /></p><p>纯棉面料 "
          "&nbsp;透气舒适</p><table border=\"1\"><tr><td>尺码</td><td>胸围</td></tr></table>");
  const Text details = doc.GetNodeText(P("details"));
  if (std::string(GetParam()).find("cdata") != std::string::npos) {
    EXPECT_EQ(details, html);
  } else {
    EXPECT_TRUE(details.starts_with("&lt;p&gt;&lt;img src=&quot;http://img.china.alibaba.com/"));
    EXPECT_NE(details.find(GBK("&amp;nbsp;透气舒适&lt;/p&gt;")), Text::npos);
  }

  std::vector<Text> pictures;
  while (doc.CountChildren(P("imageList")) != 0) {
    pictures.push_back(doc.GetNodeText(P("imageList/originalImageURI")));
    doc.RemoveNode(P("imageList"));
  }
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[2], "http://img.china.alibaba.com/img/ibank/2014/321/1039034710_1234.jpg");

  std::vector<Text> ranges;
  while (doc.CountChildren(P("priceRanges")) != 0) {
    ranges.push_back(doc.GetNodeText(P("priceRanges/range")) + "," +
                     doc.GetNodeText(P("priceRanges/price")));
    doc.RemoveNode(P("priceRanges"));
  }
  EXPECT_EQ(ranges, (std::vector<Text>{"1-9,13.50", GBK("≥10,12.50")}));

  std::vector<Text> skus;
  while (doc.CountChildren(P("skuArray")) != 0) {
    const Text color = doc.GetNodeText(P("skuArray/value"));
    while (doc.CountChildren(P("skuArray/children")) != 0) {
      skus.push_back(color + "/" + doc.GetNodeText(P("skuArray/children/value")) + "/" +
                     doc.GetNodeText(P("skuArray/children/specId")) + "/" +
                     doc.GetNodeText(P("skuArray/children/canBookCount")));
      doc.RemoveNode(P("skuArray/children"));
    }
    EXPECT_EQ(doc.GetNodeText(P("skuArray/saleCount")), "");
    doc.RemoveNode(P("skuArray"));
  }
  ASSERT_EQ(skus.size(), 6u);
  EXPECT_EQ(skus[0], GBK("红色/S/b5e1d100111/22"));
  EXPECT_EQ(skus[5], GBK("蓝色/L/b5e1d100213/25"));

  std::vector<Text> skuPictures;
  std::vector<Text> names;
  while (doc.CountChildren(P("skuPics/3216")) != 0) {
    ASSERT_EQ(doc.GetChildNames(P("skuPics/3216"), names), 1);
    skuPictures.push_back(names[0] + "=" + doc.GetNodeText(P("skuPics/3216/") + names[0]));
    doc.RemoveNode(P("skuPics/3216"));
  }
  EXPECT_EQ(skuPictures, (std::vector<Text>{
                             GBK("红色=http://img.china.alibaba.com/img/ibank/2014/sku1001.jpg"),
                             GBK("蓝色=http://img.china.alibaba.com/img/ibank/2014/sku1002.jpg")}));

  // The walks leave everything else in place.
  EXPECT_EQ(ChildNames(doc, P("skuPics")), std::vector<Text>{});
  EXPECT_EQ(doc.CountChildren(P("productFeatureList")), 3);
  EXPECT_EQ(doc.GetNodeText(P("details")), details);
}

INSTANTIATE_TEST_SUITE_P(Answers, OfferAnswerTest,
                         ::testing::Values("offer_answer.xml", "offer_answer_cdata.xml"));

TEST(XmlDocumentTest, ErrorAnswerCarriesMsg) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes(ReadDataFile("offer_answer_error.xml"), true, true));
  EXPECT_EQ(doc.GetNodeText("@1/msg"), "Signature invalid");
  EXPECT_EQ(doc.GetNodeText(P("subject")), "");
}

}  // namespace
}  // namespace marrowfin::api
