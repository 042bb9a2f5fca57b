/*
 * Exercises XmlDocument, which loads GBK or UTF-8 bytes into a tree of numbered nodes and answers
 * slash-separated paths. Nodes are numbered from 1 in the order their elements end, so the root
 * gets the highest number. A segment is a name, @n for the n-th child, or @#n for node n (0 being
 * the root), and the first segment is matched against the root. Many cases compare the document
 * with a fresh one given the same tree through CloneTree and AssignTree: whatever it keeps from
 * earlier queries must never change an answer after removals, appends, renames or loads.
 */
#include "api/xml_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/xml_document_internal.h"
#include "support/files.h"
#include "text/gbk.h"

namespace marrowfin::api {
namespace {

using text::Text;

// Reads a sample answer from the folder named by the MARROWFIN_TEST_DATA macro.
std::string ReadDataFile(const std::string& name) {
  return testing::ReadFile(std::filesystem::path(MARROWFIN_TEST_DATA) / name);
}

// Gathers GetChildNames into a fresh vector so the result can be compared in a single expression.
std::vector<Text> ChildNames(const XmlDocument& doc, XmlPath path) {
  std::vector<Text> names;
  doc.GetChildNames(path, names);
  return names;
}

// ---- numbering and paths -----------------------------------------------------------------------

TEST(XmlDocumentTest, NodesAreNumberedInTheOrderTheirElementsEnd) {
  // The elements end in the order a, b, a, then r. So the three children are nodes 1 to 3, r is
  // node 4 and the root, parent 0 marks the root, and the children list keeps document order.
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
  // For example, @1/@3 goes to the root r, then to its third child, the second a, giving text 2.
  // @#0 is the root as well. Position 0, negative or past-the-end positions, numbers beyond the
  // last node, trailing bytes after a number, empty segments and names in the wrong case all find
  // nothing. A name segment takes the first child with that name.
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
  // found starts at -1, so a call that left it unset would show up as a mismatch.
  for (const Case& c : cases) {
    int found = -1;
    doc.CountChildren(c.path, &found);
    EXPECT_EQ(found, c.found) << c.path;
    EXPECT_EQ(doc.GetNodeText(c.path), c.text) << c.path;
  }
  // The count is that of the found node's children: r has a, b, a and c, while node 5 is c, with
  // only d.
  EXPECT_EQ(doc.CountChildren("r"), 4);
  EXPECT_EQ(doc.CountChildren("@#5"), 1);
  EXPECT_EQ(ChildNames(doc, "@1"), (std::vector<Text>{"a", "b", "a", "c"}));
}

// @1 names the root whatever it is called, so @1/msg reads msg from an error_response and gives
// empty text when there is no msg.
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

// A default-constructed document has no root. Every query reports not found, removes nothing,
// clears its output and writes no text.
TEST(XmlDocumentTest, EmptyDocumentFindsNothing) {
  XmlDocument doc;
  for (const char* path : {"@1", "@#0", "r", "@1/msg"}) {
    int found = -1;
    EXPECT_EQ(doc.CountChildren(path, &found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(doc.RemoveNode(path), 0);
  }
  // The outputs start with stale contents to show the getters clear them rather than append to
  // them.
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
  // Read-then-remove is how repeated elements are walked. Read the first a/b, remove it, and the
  // same path then finds the next b, until nothing is found.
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
  // The numbers are v 1, b 2, c 3, v 4, b 5 and a 6. Removing b 2 frees 2 and then 1, and removing
  // b 5 frees 5 and then 4. The nodes vector still keeps all six slots.
  const XmlTree tree = doc.CloneTree();
  EXPECT_EQ(tree.nodes.size(), 6u);
  // Freed in removal order, each node before its children.
  EXPECT_EQ(tree.freeList, (std::vector<std::int32_t>{2, 1, 5, 4}));
}

// RemoveNode reports 1 for the root, whether named, given as @1 or as @#0. Yet the root and its
// children stay in place and nothing reaches the free list.
TEST(XmlDocumentTest, TheRootIsNeverRemoved) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<a><b>1</b></a>"));
  EXPECT_EQ(doc.RemoveNode("a"), 1);
  EXPECT_EQ(doc.RemoveNode("@1"), 1);
  EXPECT_EQ(doc.RemoveNode("@#0"), 1);
  EXPECT_EQ(doc.GetNodeText("a/b"), "1");
  EXPECT_TRUE(doc.CloneTree().freeList.empty());
}

// ---- node handles -------------------------------------------------------------------------------

// Follows steps from the root: "c:name" the child of that name, "f" the first child, "n" the next
// sibling, "n:name" the next sibling of that name.
XmlNodeHandle Walk(const XmlDocument& doc, std::string_view steps) {
  // Steps are separated by single spaces. An unknown step fails the case, but the walk goes on
  // with the handle unchanged.
  XmlNodeHandle node = doc.Root();
  while (!steps.empty()) {
    const std::size_t space = steps.find(' ');
    const std::string_view step = steps.substr(0, space);
    steps = space == std::string_view::npos ? std::string_view() : steps.substr(space + 1);
    if (step == "f") {
      node = node.FirstChild();
    } else if (step == "n") {
      node = node.NextSibling();
    } else if (step.starts_with("c:")) {
      node = node.Child(step.substr(2));
    } else if (step.starts_with("n:")) {
      node = node.NextSibling(step.substr(2));
    } else {
      ADD_FAILURE() << "unknown step " << step;
    }
  }
  return node;
}

// Each row loads a document, walks it, then checks the name, text and child count of the handle
// reached. Texts are kept as loading stores them: blank ones empty, others with their spaces,
// entities still encoded, only the run before the first child, and CDATA in place of the text
// around it.
TEST(XmlDocumentTest, HandlesStepToChildrenAndSiblings) {
  struct Case {
    const char* xml;
    const char* steps;
    const char* name;  // nullptr: the walk ends on an empty handle
    const char* text;
    int childCount;
  };
  const char* const siblings = "<r><a>1</a><b/><a>2</a><c><d>4</d></c></r>";
  const char* const longNames =
      "<r><abcdefghijklmnopq>1</abcdefghijklmnopq><abcdefghijklmnopr>2</abcdefghijklmnopr></r>";
  // The long names differ only in their last byte, so matching must compare whole names.
  const Case cases[] = {
      {siblings, "", "r", "", 4},
      {siblings, "c:a", "a", "1", 0},
      {siblings, "c:a n:a", "a", "2", 0},         // same name: b is passed over
      {siblings, "c:a n", "b", "", 0},            // any name
      {siblings, "c:a n:a n:a", nullptr, "", 0},  // after the last of the name
      {siblings, "c:b n:b", nullptr, "", 0},      // none after it
      {siblings, "c:c c:d", "d", "4", 0},
      {siblings, "f n n n", "c", "", 1},
      {siblings, "f n n n n", nullptr, "", 0},  // after the last child
      {siblings, "c:x", nullptr, "", 0},        // a missing child
      {siblings, "c:A", nullptr, "", 0},        // names are compared byte for byte
      {siblings, "c:x c:a", nullptr, "", 0},    // an empty handle gives empty handles
      {siblings, "c:x n", nullptr, "", 0},
      {siblings, "c:x f", nullptr, "", 0},
      {siblings, "n", nullptr, "", 0},  // the root has no siblings
      {siblings, "c:b f", nullptr, "", 0},
      {longNames, "c:abcdefghijklmnopr", "abcdefghijklmnopr", "2", 0},  // beyond the name keys
      {longNames, "c:abcdefghijklmnopq n:abcdefghijklmnopq", nullptr, "", 0},
      {"<r><a></a></r>", "c:a", "a", "", 0},
      {"<r><a> \r\n\t</a></r>", "c:a", "a", "", 0},  // blank texts read as empty
      {"<r><a>  x  </a></r>", "c:a", "a", "  x  ", 0},
      {"<r>x<b/>y</r>", "", "r", "x", 1},
      {"<d>pre<![CDATA[<p>1</p>]]>post</d>", "", "d", "<p>1</p>", 0},
      {"<r><a>x &amp; &lt;y&gt;</a></r>", "c:a", "a", "x &amp; &lt;y&gt;", 0},  // not decoded
      {"", "", nullptr, "", 0},
      {"", "c:a", nullptr, "", 0},
      {"<r><a>", "", nullptr, "", 0},  // nothing ended: no root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xml) + " | " + c.steps);
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(c.xml));
    const XmlNodeHandle node = Walk(doc, c.steps);
    // An empty handle converts to false, equals a default handle, and reads as an empty name,
    // empty text, no children and number 0.
    if (c.name == nullptr) {
      EXPECT_FALSE(node);
      EXPECT_EQ(node, XmlNodeHandle());
      EXPECT_EQ(node.Name(), "");
      EXPECT_EQ(node.Text(), "");
      EXPECT_EQ(node.ChildCount(), 0);
      EXPECT_EQ(node.Number(), 0);
      continue;
    }
    ASSERT_TRUE(node.Valid());
    EXPECT_EQ(node.Name(), c.name);
    EXPECT_EQ(node.Text(), c.text);
    EXPECT_EQ(node.ChildCount(), c.childCount);
    // The path queries find the same element by its number.
    const std::string byNumber = "@#" + std::to_string(node.Number());
    // Selecting @# plus the handle's number must give the same handle, so handles and paths share
    // one numbering.
    EXPECT_EQ(doc.Select(byNumber), node);
    EXPECT_EQ(doc.GetNodeText(byNumber), c.text);
  }
}

// Select returns the same handles that walking reaches. The loop visits the root's children
// through NextSibling and matches each text with @1/@n at the same position.
TEST(XmlDocumentTest, HandlesSelectWhatPathsSelect) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r><a>1</a><b/><a>2</a><c><d>4</d></c></r>"));
  EXPECT_EQ(doc.Select("r"), doc.Root());
  EXPECT_EQ(doc.Select("@1/@3"), Walk(doc, "c:a n:a"));
  EXPECT_EQ(doc.Select("r/c/d"), Walk(doc, "c:c f"));
  EXPECT_FALSE(doc.Select("r/x"));
  // Walking the root's children in turn gives the names and texts of the positions.
  std::vector<Text> names;
  int position = 1;
  for (XmlNodeHandle child = doc.Root().FirstChild(); child; child = child.NextSibling()) {
    names.emplace_back(child.Name());
    EXPECT_EQ(child.Text(), doc.GetNodeText("@1/@" + std::to_string(position++)));
  }
  EXPECT_EQ(names, ChildNames(doc, "@1"));
  // A handle on another document is another handle, and no document removes what it lacks.
  XmlDocument other;
  ASSERT_TRUE(other.LoadFromBytes("<r><a>1</a><b/><a>2</a><c><d>4</d></c></r>"));
  // Handles from two documents with equal trees are still unequal, so a handle identifies its
  // document as well as its node.
  EXPECT_NE(other.Select("r/a"), doc.Select("r/a"));
  // Another document's handle removes nothing, in either document.
  EXPECT_EQ(other.RemoveNode(doc.Select("r/a")), 0);
  EXPECT_EQ(doc.GetNodeText("r/a"), "1");
  EXPECT_EQ(other.GetNodeText("r/a"), "1");
}

TEST(XmlDocumentTest, HandlesFollowRemovalsAndAppends) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r><a>1</a><a>2</a><b/><a>3</a><a>4</a></r>"));
  // Handles to the first, second and fourth a are taken before any change is made.
  const XmlNodeHandle first = doc.Root().Child("a");
  const XmlNodeHandle second = first.NextSibling("a");
  const XmlNodeHandle fourth = Walk(doc, "c:a n:a n:a n:a");
  // Removing through a handle makes that handle read as empty, and a second removal through it
  // returns 0.
  EXPECT_EQ(doc.RemoveNode(first), 1);
  EXPECT_FALSE(first);  // removed: reads as empty
  EXPECT_EQ(first.Name(), "");
  EXPECT_EQ(first.NextSibling(), XmlNodeHandle());
  EXPECT_EQ(doc.RemoveNode(first), 0);
  EXPECT_EQ(doc.GetNodeText("r/a"), "2");  // what the path finds next
  EXPECT_EQ(second.NextSibling("a").Text(), "3");
  EXPECT_EQ(doc.RemoveNode(fourth), 1);
  // With the fourth a removed, the third a is now the last of its name.
  EXPECT_EQ(second.NextSibling("a").NextSibling("a"), XmlNodeHandle());
  // Appending moves the root's children elsewhere; the handles made before still step on.
  EXPECT_EQ(doc.AppendChild("r", "a", "5"), 1);
  EXPECT_EQ(doc.AppendChild("r", "a", "6"), 1);
  std::vector<Text> texts;
  // Two appends later, walking by name from the second a gives 2, 3, 5, 6: the new a elements
  // follow the remaining ones.
  for (XmlNodeHandle a = second; a; a = a.NextSibling("a")) texts.emplace_back(a.Text());
  EXPECT_EQ(texts, (std::vector<Text>{"2", "3", "5", "6"}));
  // The root stays, whichever way it is asked for.
  EXPECT_EQ(doc.RemoveNode(doc.Root()), 1);
  EXPECT_EQ(doc.RemoveNode(XmlNodeHandle()), 0);
  EXPECT_EQ(doc.Root().Name(), "r");
  // The root has five children: a 2, b and a 3 from the load, plus the two appended a.
  EXPECT_EQ(doc.Root().ChildCount(), 5);
}

// ---- remembered paths ---------------------------------------------------------------------------

// A query's answers: the text, the child count and the found flag.
struct Answer {
  // Two answers are equal only when text, count and found flag all agree.
  Text text;
  int count = 0;
  int found = 0;
  bool operator==(const Answer&) const = default;
};

// Prints an Answer so a failed comparison shows all three parts.
std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  return out << "{\"" << answer.text << "\", " << answer.count << ", " << answer.found << "}";
}

// Makes two separate queries on the same path: one for the text, one for the count and the found
// flag.
Answer Ask(const XmlDocument& doc, XmlPath path) {
  Answer answer;
  answer.text = doc.GetNodeText(path);
  answer.count = doc.CountChildren(path, &answer.found);
  return answer;
}

// What a document that remembers no earlier path answers: a fresh one given the same tree.
Answer AskAfresh(const XmlDocument& doc, XmlPath path) {
  // The fresh document gets a copy of the tree, free list included, but none of what doc kept from
  // earlier queries.
  XmlDocument fresh;
  fresh.AssignTree(doc.CloneTree());
  return Ask(fresh, path);
}

// One step of a scripted case: a query, a change, or a new load.
enum class Op { kText, kCount, kRemove, kAppend, kRename, kSetText, kLoad };

// A single scripted step, whose value field is read according to op.
struct Step {
  Op op;
  const char* path;
  // kText: the text expected; kCount: the count expected, "none" when not found; kRemove: the
  // result expected; kAppend: "name:text"; kRename, kSetText: the new name or text; kLoad: the
  // document to load.
  const char* value;
};

struct RememberedPathCase {
  const char* name;
  const char* xml;
  std::vector<Step> steps;
};

// Each case is a script over one document, and its expectations tell a current answer from a stale
// one. In "a position before a jump back by number", the two a elements are 1 and 2 and r is 3. So
// r/@2/@#3/@2 goes to the second a, back to r, and to the second a again.
const RememberedPathCase kRememberedPathCases[] = {
    {"read then remove",
     "<r><a><v>1</v><w>x</w></a><b/><a><v>2</v></a></r>",
     {{Op::kText, "r/a/v", "1"},
      {Op::kText, "r/a/w", "x"},
      {Op::kRemove, "r/a", "1"},
      {Op::kText, "r/a/v", "2"},
      {Op::kText, "r/a/w", ""},
      {Op::kCount, "r/a", "1"},
      {Op::kRemove, "r/a", "1"},
      {Op::kCount, "r/a", "none"},
      {Op::kText, "r/a/v", ""},
      {Op::kRemove, "r/a", "0"},
      {Op::kCount, "r", "1"}}},
    {"removing an ancestor of the nodes remembered",
     "<r><a><b><c>1</c></b></a><a><b><c>2</c></b></a></r>",
     {{Op::kText, "r/a/b/c", "1"},
      {Op::kRemove, "r/a", "1"},
      {Op::kText, "r/a/b/c", "2"},
      {Op::kRemove, "r/a/b", "1"},
      {Op::kText, "r/a/b/c", ""},
      {Op::kCount, "r/a", "0"}}},
    {"removing by number a node the last path went through",
     "<r><a><b>1</b></a><a><b>2</b></a></r>",
     {{Op::kText, "r/a/b", "1"},
      {Op::kRemove, "@#2", "1"},
      {Op::kCount, "@#2", "none"},
      {Op::kText, "r/a/b", "2"},
      {Op::kText, "@#1", ""},
      {Op::kText, "@#3", "2"},
      {Op::kRemove, "@#3", "1"},
      {Op::kText, "r/a/b", ""},
      {Op::kCount, "r/a", "0"}}},
    {"positions shift after a removal",
     "<r><a>1</a><a>2</a><a>3</a></r>",
     {{Op::kText, "r/@2", "2"},
      {Op::kRemove, "r/@1", "1"},
      {Op::kText, "r/@2", "3"},
      {Op::kText, "r/@1", "2"},
      {Op::kRemove, "r/@2", "1"},
      {Op::kText, "r/@2", ""},
      {Op::kText, "r/@1", "2"},
      {Op::kCount, "@1", "1"}}},
    {"a position before a jump back by number",
     "<r><a>1</a><a>2</a></r>",
     {{Op::kText, "r/@2/@#3/@2", "2"},
      {Op::kRemove, "r/@2/@#3/@1", "1"},
      {Op::kText, "r/@2", ""},
      {Op::kText, "r/@1", "2"}}},
    {"positions deeper down",
     "<r><s><a>1</a><a>2</a></s></r>",
     {{Op::kText, "@1/@1/@2", "2"},
      {Op::kRemove, "@1/@1/@1", "1"},
      {Op::kText, "@1/@1/@2", ""},
      {Op::kText, "@1/@1/@1", "2"}}},
    {"a node reached by number",
     "<r><a><x>1</x></a><b><x>2</x></b></r>",
     {{Op::kText, "@#2/x", "1"},
      {Op::kRemove, "r/a", "1"},
      {Op::kText, "@#2/x", ""},
      {Op::kText, "@#4/x", "2"},
      {Op::kText, "@#0/b/x", "2"},
      {Op::kText, "@#0/a/x", ""}}},
    {"segments that share bytes but not names",
     "<r><a>1</a><ab>2</ab><abc>3</abc></r>",
     {{Op::kText, "r/ab", "2"},
      {Op::kText, "r/a", "1"},
      {Op::kText, "r/abc", "3"},
      {Op::kText, "r/ab", "2"},
      {Op::kText, "r/a/", ""},
      {Op::kText, "r/a//", ""},
      {Op::kText, "r/a", "1"},
      {Op::kText, "ra", ""},
      {Op::kText, "r/abcd", ""},
      {Op::kText, "r/abc", "3"}}},
    {"a path that failed keeps what it found",
     "<r><a><b>1</b></a><a><c>2</c></a></r>",
     {{Op::kText, "r/a/c", ""},
      {Op::kRemove, "r/a", "1"},
      {Op::kText, "r/a/c", "2"},
      {Op::kText, "r/a/b", ""}}},
    {"the root stays",
     "<r><a>1</a></r>",
     {{Op::kText, "r/a", "1"},
      {Op::kRemove, "r", "1"},
      {Op::kRemove, "@1", "1"},
      {Op::kText, "r/a", "1"}}},
    {"renaming",
     "<r><a>1</a><a>2</a><b>3</b></r>",
     {{Op::kText, "r/a", "1"},
      {Op::kRename, "r/a", "b"},
      {Op::kText, "r/a", "2"},
      {Op::kText, "r/b", "1"},
      {Op::kRename, "r", "s"},
      {Op::kText, "r/a", ""},
      {Op::kText, "s/a", "2"},
      {Op::kText, "@1/b", "1"}}},
    {"appending, also into a removed node's number",
     "<r><a>1</a></r>",
     {{Op::kText, "r/b", ""},
      {Op::kAppend, "r", "b:2"},
      {Op::kText, "r/b", "2"},
      {Op::kRemove, "r/a", "1"},
      {Op::kText, "@#1", ""},
      {Op::kAppend, "r", "c:3"},
      {Op::kText, "@#1", "3"},
      {Op::kText, "r/@2", "3"},
      {Op::kText, "r/@1", "2"}}},
    {"a new text",
     "<r><a>1</a></r>",
     {{Op::kText, "r/a", "1"}, {Op::kSetText, "r/a", "9"}, {Op::kText, "r/a", "9"}}},
    {"a new load",
     "<r><a>1</a></r>",
     {{Op::kText, "r/a", "1"},
      {Op::kLoad, "", "<r><b/><a>2</a></r>"},
      {Op::kText, "r/a", "2"},
      {Op::kText, "r/b", ""},
      {Op::kCount, "r", "2"},
      {Op::kLoad, "", "<s/>"},
      {Op::kText, "r/a", ""},
      {Op::kCount, "@1", "0"}}},
};

// Text and count steps check the expected value and agreement with AskAfresh. Remove steps check
// the returned count, append, rename and set-text steps must return 1, and load steps must
// succeed.
TEST(XmlDocumentTest, PathsSelectWhatAFreshDocumentSelectsAfterEveryChange) {
  for (const RememberedPathCase& c : kRememberedPathCases) {
    SCOPED_TRACE(c.name);
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(c.xml));
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE(::testing::Message() << "step " << i << " " << step.path);
      const std::string value = step.value;
      switch (step.op) {
        case Op::kText:
          EXPECT_EQ(doc.GetNodeText(step.path), value);
          EXPECT_EQ(Ask(doc, step.path), AskAfresh(doc, step.path));
          break;
        case Op::kCount: {
          int found = -1;
          const int count = doc.CountChildren(step.path, &found);
          // none stands for found == 0, so a node found with no children (0) and a missing node
          // give different values.
          EXPECT_EQ(found == 0 ? "none" : std::to_string(count), value);
          EXPECT_EQ(Ask(doc, step.path), AskAfresh(doc, step.path));
          break;
        }
        case Op::kRemove:
          EXPECT_EQ(std::to_string(doc.RemoveNode(step.path)), value);
          break;
        case Op::kAppend: {
          // An append value is name:text, split at its first colon.
          const std::size_t colon = value.find(':');
          EXPECT_EQ(doc.AppendChild(step.path, value.substr(0, colon), value.substr(colon + 1)), 1);
          break;
        }
        case Op::kRename:
          EXPECT_EQ(doc.SetNodeName(step.path, value), 1);
          break;
        case Op::kSetText:
          EXPECT_EQ(doc.SetNodeText(step.path, value), 1);
          break;
        case Op::kLoad:
          EXPECT_TRUE(doc.LoadFromBytes(value));
          break;
      }
    }
  }
}

// Random trees, random paths and random removals and edits: every answer must be what a fresh
// document with the same tree gives.
TEST(XmlDocumentTest, RememberedPathsNeverGoStaleOnRandomWalks) {
  // A fixed seed makes every run build the same trees and paths, so a failure can be repeated.
  std::mt19937 random(20140403);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* const names[] = {"a", "b", "c"};
  for (int round = 0; round < 200; ++round) {
    // A random tree of up to four levels under the root r.
    std::string xml = "<r>";
    int texts = 0;
    // Each element's text is a new number, so answers tell elements apart. Below depth 4 an
    // element gets zero to three children.
    const std::function<void(int)> element = [&](int depth) {
      const char* name = names[pick(3)];
      xml += std::string("<") + name + ">" + std::to_string(++texts);
      if (depth < 4) {
        for (int k = pick(4); k > 0; --k) element(depth + 1);
      }
      xml += std::string("</") + name + ">";
    };
    // The root gets one to five children.
    for (int k = 1 + pick(5); k > 0; --k) element(1);
    xml += "</r>";
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(xml)) << xml;
    // nodes is the number of slots, so pick(nodes + 1) yields every number from 0, the root, up to
    // the last node.
    const int nodes = static_cast<int>(doc.CloneTree().nodes.size());

    const auto randomPath = [&] {
      std::string path;
      // One path in eight starts with a number and one with @1, the rest with r. Later segments
      // are names six times in ten, positions 1 to 3 three times, and numbers once.
      const int first = pick(8);
      path = first == 0 ? "@#" + std::to_string(pick(nodes + 1)) : first == 1 ? "@1" : "r";
      for (int k = pick(5); k > 0; --k) {
        const int kind = pick(10);
        path += "/";
        if (kind < 6) {
          path += names[pick(3)];
        } else if (kind < 9) {
          path += "@" + std::to_string(1 + pick(3));
        } else {
          path += "@#" + std::to_string(pick(nodes + 1));
        }
      }
      return path;
    };
    for (int op = 0; op < 60; ++op) {
      const std::string path = randomPath();
      // Of 20 kinds, 13 compare answers and 5 remove, checking the result against the fresh
      // document's found flag. One appends and one renames; those are checked only through later
      // queries.
      const int kind = pick(20);
      if (kind < 13) {
        ASSERT_EQ(Ask(doc, path), AskAfresh(doc, path)) << xml << " " << path;
      } else if (kind < 18) {
        const int expected = AskAfresh(doc, path).found;
        ASSERT_EQ(doc.RemoveNode(path), expected) << xml << " " << path;
      } else if (kind == 18) {
        doc.AppendChild(path, names[pick(3)], "new");
      } else {
        doc.SetNodeName(path, names[pick(3)]);
      }
    }
  }
}

// Paths longer and deeper than any the workers use, with names of every length around a word:
// read, remove and read again, every answer compared with a fresh document's.
TEST(XmlDocumentTest, LongAndDeepPathsAreResolvedLikeShortOnes) {
  // Lengths of 7, 8, 9, 15, 16, 17 and 31 put names just below, at and above multiples of 8 bytes.
  for (std::size_t nameLength : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 31u}) {
    const std::string name(nameLength, 'n');
    // other has the same length as name but differs in content, so comparing lengths cannot tell
    // them apart.
    const std::string other = name.substr(1) + "o";  // same length, another name
    // A chain of 40 levels, each holding two elements of the name (the second with a leaf) and
    // one of another.
    std::string xml;
    // The 40 open tags are closed one per level in the second loop, innermost first. So each link
    // of the chain holds the next link, then other, then a name element holding v, while the
    // innermost link has no next link.
    for (int level = 0; level < 40; ++level) xml += "<" + name + ">";
    for (int level = 0; level < 40; ++level) {
      xml += "<" + other + ">o</" + other + "><" + name + "><v>" + std::to_string(level) +
             "</v></" + name + "></" + name + ">";
    }
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes(xml)) << nameLength;
    std::string path = name;
    for (int depth = 1; depth < 40; ++depth) {
      path += "/" + name;
      // Because the next link comes first, @2 and @3 reach other and the name element holding v,
      // and name/v follows the chain. At the innermost link every position shifts down by one.
      const std::string paths[] = {path,         path + "/v",    path + "/" + other,
                                   path + "/@2", path + "/@3/v", path + "/" + name + "/v"};
      for (const std::string& p : paths) {
        ASSERT_EQ(Ask(doc, p), AskAfresh(doc, p)) << p;
      }
      // Every third depth removes other and compares all six answers again, since the positions
      // after it have shifted.
      if (depth % 3 == 0) {
        const std::string removed = path + "/" + other;
        ASSERT_EQ(doc.RemoveNode(removed), AskAfresh(doc, removed).found) << removed;
        for (const std::string& p : paths) {
          ASSERT_EQ(Ask(doc, p), AskAfresh(doc, p)) << p;
        }
      }
    }
  }
}

// ---- texts
// ---------------------------------------------------------------------------------------

TEST(XmlDocumentTest, TextsAreKeptAsRead) {
  struct Case {
    const char* xml;
    const char* path;
    const char* text;
  };
  // The first run of text before a child is kept with its spaces and entities, and whitespace-only
  // text reads as empty. Spaces inside end tags, and a leading DOCTYPE, processing instruction or
  // comment, do not stop loading.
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

// Texts and what follows end tags, of every length around a word, made of whitespace and other
// bytes: a text is kept unless it is all whitespace; an end tag matches when only whitespace and
// "/" follow it.
TEST(XmlDocumentTest, WhitespaceIsToldApartAtEveryLength) {
  // A fixed seed keeps the 3000 rounds the same on every run.
  std::mt19937 random(7);
  const char blanks[] = {' ', '\t', '\r', '\n'};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::string afterEndTag;
    const int length = static_cast<int>(random() % 20);
    // One byte in eight is x and the rest whitespace, so most texts are blank and some carry
    // non-blank bytes.
    for (int i = 0; i < length; ++i) text += random() % 8 == 0 ? 'x' : blanks[random() % 4];
    for (int i = static_cast<int>(random() % 20); i > 0; --i) {
      const unsigned pick = random() % 16;
      // After the end tag, x comes one time in 16 and '/' one time in 16; every other byte is
      // whitespace.
      afterEndTag += pick == 0 ? 'x' : pick == 1 ? '/' : blanks[random() % 4];
    }
    const std::string xml = "<r><a>" + text + "</a>" + afterEndTag + "</r>";
    const bool blankText = text.find('x') == std::string::npos;
    const bool endTagMatches = afterEndTag.find('x') == std::string::npos;
    XmlDocument doc;
    // The second argument, false, turns off encoding conversion; the third, true, makes cutting
    // quote-aware.
    const XmlLoadResult result = doc.LoadFromBytes(xml, false, true);
    ASSERT_EQ(static_cast<bool>(result), endTagMatches) << round;
    if (!result) {
      EXPECT_EQ(result.status, XmlLoadStatus::kEndTagMismatch) << round;
      // A failing load reports the offset of </a>, the tag that was followed by something other
      // than whitespace or '/'.
      EXPECT_EQ(result.offset, xml.find("</a>")) << round;
      continue;
    }
    EXPECT_EQ(doc.GetNodeText("r/a"), blankText ? "" : text) << round;
  }
}

// A CDATA section replaces the element's whole text. Each section is also kept in CdataItems in
// load order, and the marker is @ followed by five capital letters.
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
  // All five sections are listed, including the second and third in b, of which only the first is
  // read.
  EXPECT_EQ(doc.CdataItems().size(), 5u);
}

// In an attribute value the section is not put back: the value holds the marker followed by ,1.
TEST(XmlDocumentTest, CdataOutsideTextsLeavesItsPlaceholder) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r a=\"<![CDATA[q]]>\"/>"));
  Text value;
  ASSERT_EQ(doc.GetAttribute("r", "a", value), 1);
  EXPECT_EQ(value, doc.CdataMarker() + ",1.");
}

// Texts that already look like placeholders make the loader pick a marker different from both. So
// they read as written, and the real section still reads z.
TEST(XmlDocumentTest, MarkerLikeTextIsNotTakenForAPlaceholder) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r><a>@ABCDE,1.</a><b>@QWERT,1.</b><c><![CDATA[z]]></c></r>"));
  EXPECT_NE(doc.CdataMarker(), "@ABCDE");
  EXPECT_NE(doc.CdataMarker(), "@QWERT");
  EXPECT_EQ(doc.GetNodeText("r/a"), "@ABCDE,1.");
  EXPECT_EQ(doc.GetNodeText("r/b"), "@QWERT,1.");
  EXPECT_EQ(doc.GetNodeText("r/c"), "z");
}

// In the first document only <a/> ends, so it becomes the root. In the second nothing ends: there
// is no root, just one empty section.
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
  // Without quote awareness the quote is ordinary text. With it, the rest of the input after the
  // quote is treated as quoted.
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

// Attributes keep their order and their duplicates. Double quotes are dropped anywhere in a value
// (a"b"c gives abc), single quotes stay, '=' inside quotes stays, and an empty value is allowed.
// GetAttribute reads the first of duplicate names.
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
  // All seven attributes are counted, duplicates included.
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

// Each failing input with its cause and the text that starts where loading stopped (the offset
// is where that text first occurs in the input).
struct LoadFailure {
  const char* xml;
  XmlLoadStatus status;
  const char* stoppedAt;
  const char* why;
};

// The rows cover every failing status. Their offsets are positions in the input even when CDATA
// sections were cut out or UTF-8 became fewer GBK bytes before parsing.
const LoadFailure kLoadFailures[] = {
    {"<a>x<b>1</b>tail</a>", XmlLoadStatus::kEndTagMismatch, "</b>", "text after an end tag"},
    {"<a>x</a>y", XmlLoadStatus::kEndTagMismatch, "</a>", "the same at the end"},
    {"abc<r/>", XmlLoadStatus::kTagWithoutEnd, "abc", "a first piece without \">\""},
    {"<r><a</r>", XmlLoadStatus::kTagWithoutEnd, "<a", "a piece without \">\""},
    {"<r></r/>", XmlLoadStatus::kEndTagClosedBySlash, "</r/>", "\"/\" before the \">\""},
    {"</r/>", XmlLoadStatus::kEndTagClosedBySlash, "</r/>", "checked before the open element"},
    {"</r>", XmlLoadStatus::kEndTagWithoutOpenElement, "</r>", "nothing open"},
    {"<r/></r>", XmlLoadStatus::kEndTagWithoutOpenElement, "</r>", "a self-closed one is not open"},
    {"<r></s>", XmlLoadStatus::kEndTagMismatch, "</s>", "another name"},
    {"<r><a></r>", XmlLoadStatus::kEndTagMismatch, "</r>", "not the innermost"},
    {"<r><a>x</A></r>", XmlLoadStatus::kEndTagMismatch, "</A>", "case counts"},
    {"<r a/>", XmlLoadStatus::kAttributeWithoutEquals, "<r a/>", "attribute without \"=\""},
    {"<r><s a=1 b/></r>", XmlLoadStatus::kAttributeWithoutEquals, "<s", "the second one"},
    {"<r><a>></a></r>", XmlLoadStatus::kEndTagMismatch, "</a>", "\">\" after the tag: \"a>\""},
    {"<r><a>1 > 0</a></r>", XmlLoadStatus::kEndTagMismatch, "</a>", "a raw \">\": \"a>1\""},
    {"<a\tx=\"1\">t</a>", XmlLoadStatus::kEndTagMismatch, "</a>", "tabs do not separate"},
    {"< a>x</a>", XmlLoadStatus::kAttributeWithoutEquals, "< a>", "an empty name, then \"a\""},
    {"<r><a x='1 2'/></r>", XmlLoadStatus::kAttributeWithoutEquals, "<a", "single quotes"},
    {"<r><![CDATA[<x>]]><a>1</a></b></r>", XmlLoadStatus::kEndTagMismatch, "</b>",
     "after a CDATA section: offsets of the input"},
    {"<r>\xE4\xB8\xAD\xE6\x96\x87</x></r>", XmlLoadStatus::kEndTagMismatch, "</x>",
     "after converted text"},
    {"<r><c>\xE4\xB8\xAD</c></x>\xE6\x96\x87</r>", XmlLoadStatus::kEndTagMismatch, "</x>",
     "inside a converted stretch"},
    {"<r><c>\xE4\xB8\xFF\xFF</c></x></r>", XmlLoadStatus::kEndTagMismatch, "</x>",
     "after malformed UTF-8, which became fewer bytes"},
    {"<r><a><![CDATA[\xE4\xB8\xAD]]></a><b>\xE6\x96\x87</b><c><![CDATA[x]]></c></q></r>",
     XmlLoadStatus::kEndTagMismatch, "</q>", "after conversion and CDATA sections"},
};

// What the description of a load says for each status, in the order of XmlLoadStatus.
const char* const kStatusTexts[] = {
    "read to the end",
    "a tag without \">\"",
    "an end tag closed by \"/>\"",
    "an end tag with no element open",
    "an end tag that does not match the open element",
    "an attribute without \"=\"",
};

// Each failing load starts from a document that has content, and must leave it empty. The same
// bytes as a span must fail the same way, and the description is the status text, then ", at byte
// ", then the offset.
TEST(XmlDocumentTest, LoadFailuresTellTheCauseAndLeaveTheDocumentEmpty) {
  for (const LoadFailure& failure : kLoadFailures) {
    const std::string xml = failure.xml;
    SCOPED_TRACE(failure.why);
    SCOPED_TRACE(xml);
    // The expected offset is the first occurrence of stoppedAt, so that text must not appear
    // earlier in a row's input.
    const std::size_t offset = xml.find(failure.stoppedAt);
    ASSERT_NE(offset, std::string::npos);
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromBytes("<ok><v>1</v></ok>"));
    const XmlLoadResult result = doc.LoadFromBytes(xml);
    EXPECT_FALSE(result);
    EXPECT_EQ(result.status, failure.status);
    EXPECT_EQ(result.offset, offset);
    EXPECT_EQ(doc.GetNodeText("ok/v"), "");
    EXPECT_EQ(doc.CountChildren("@1"), 0);
    EXPECT_TRUE(doc.CloneTree().nodes.empty());
    // The bytes as a span agree.
    const text::Bytes bytes = text::ToBytes(xml);
    const XmlLoadResult fromBytes = doc.LoadFromBytes(std::span<const unsigned char>(bytes));
    EXPECT_FALSE(fromBytes);
    EXPECT_EQ(fromBytes.status, failure.status);
    EXPECT_EQ(fromBytes.offset, offset);
    // The description names the cause (one text per status) and the offset.
    EXPECT_EQ(result.Description(), std::string(kStatusTexts[static_cast<int>(failure.status)]) +
                                        ", at byte " + std::to_string(offset));
  }
}

// A successful load reports an offset equal to the input size, also for empty input and for input
// that leaves elements open. Its description ends with the byte count.
TEST(XmlDocumentTest, ASuccessfulLoadReadsToTheEnd) {
  const std::string inputs[] = {"", "<r/>", "<r><a>\xE4\xB8\xAD</a></r>", "<r><![CDATA[<x>]]></r>",
                                "<r><a>"};
  for (const std::string& xml : inputs) {
    XmlDocument doc;
    const XmlLoadResult result = doc.LoadFromBytes(xml);
    EXPECT_TRUE(result) << xml;
    EXPECT_EQ(result.status, XmlLoadStatus::kOk) << xml;
    EXPECT_EQ(result.offset, xml.size()) << xml;
    EXPECT_EQ(result.Description(),
              std::string(kStatusTexts[0]) + ", " + std::to_string(xml.size()) + " bytes");
  }
}

// Elements still open at the end are dropped without error. The root is the last element that
// ended: <r><a>1</a><b> has root a, and <a/><b/> has root b.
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

// A load discards the earlier tree, removals, free list, CDATA items and marker; the new tree
// holds only its own two nodes.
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
  // The two byte strings must differ, or the rows could not tell converted text from unconverted.
  const std::string gbk = GBK("中文");
  const std::string utf8 = "中文";
  ASSERT_NE(gbk, utf8);
  struct Case {
    std::string declaration;
    const std::string& body;
    bool convertEncoding;
    const std::string& expected;
  };
  // A UTF-8 declaration converts in any letter case and with spaces around = or inside the quotes,
  // whatever convertEncoding says. A gb2312 or GBK declaration never converts. With no
  // declaration, or one in single quotes, convertEncoding decides.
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

// Payloads mix malformed, truncated, overlong, surrogate and out-of-range sequences with ASCII
// runs of 255, 256 and 300 bytes, which straddle 256. Each text read must equal the matching slice
// of Utf8ToGbk over the whole data.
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
                                   "\xED\xA0\x80",
                                   "\xE0\x80\x80",
                                   "\xC0\xAF",
                                   "\xC2",
                                   "\xC2\x80",
                                   "\xEF\xBF\xBF",
                                   "\xE2\x82\xAC",
                                   "\xE2\x80\x8B",
                                   "\xC2\xAD",
                                   "\xF4\x90\x80\x80",
                                   "\x80\xE4\xB8\xAD",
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
    // Cutting the 3 bytes of <r> and the 4 of </r> from the converted whole leaves the converted
    // payload.
    ASSERT_EQ(doc.GetNodeText("r"), whole.substr(3, whole.size() - 7)) << round;
  }
}

TEST(XmlDocumentTest, EveryCharacterIsConvertedAsTheConverterDoes) {
  // Every character of the Basic Multilingual Plane above ASCII, surrogates excepted.
  std::string utf8;
  // Each code point is encoded by hand: two bytes below 0x800, three above.
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
    } else {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    utf8 += static_cast<char>(0x80 | (c & 0x3F));
  }
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes("<r>" + utf8 + "</r>", true, false));
  EXPECT_EQ(doc.GetNodeText("r"), text::Utf8ToGbk(utf8));
  // The loader's table holds every character (else loading converts more slowly, still right).
  EXPECT_TRUE(xml_internal::HasUtf8ToGbkTable());
}

// ---- editing and writing ----------------------------------------------------------------------

TEST(XmlDocumentTest, ToTextWritesTheTreeWithoutEscaping) {
  // ToText writes a gb2312 declaration, double-quotes every attribute value (so '1' keeps its
  // single quotes), and writes texts and entities as stored. It also restores CDATA sections and
  // writes empty elements as start and end tags. Reloading its output gives the same text.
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
  // A root with an empty name makes ToText write nothing at all.
  ASSERT_EQ(doc.SetNodeName("r", ""), 1);
  EXPECT_EQ(doc.ToText(), "");
}

TEST(XmlDocumentTest, EditingOperations) {
  XmlDocument doc;
  // CreateDocument refuses names that are blank or that, after leading whitespace, start with @ or
  // <. A refused call leaves the loaded document as it was.
  EXPECT_FALSE(doc.CreateDocument(" \t@r"));
  EXPECT_FALSE(doc.CreateDocument("\r\n<r"));
  EXPECT_FALSE(doc.CreateDocument(" "));
  ASSERT_TRUE(doc.CreateDocument("root"));
  ASSERT_TRUE(doc.LoadFromBytes("<x/>"));
  EXPECT_FALSE(doc.CreateDocument("@r"));  // changes nothing
  EXPECT_EQ(doc.GetRootNameEx(), "x");

  // Numbering after CreateDocument: root 1, a 2, b 3, c 4. So @#4 reads c's text, 3.
  ASSERT_TRUE(doc.CreateDocument("root"));
  EXPECT_EQ(doc.AppendChild("root", "a", "1"), 1);
  EXPECT_EQ(doc.AppendChild("root", "b", "2"), 1);
  EXPECT_EQ(doc.AppendChild("root/b", "c", "3"), 1);
  EXPECT_EQ(doc.AppendChild("nothing", "c", "3"), 0);
  EXPECT_EQ(doc.GetNodeText("@#4"), "3");
  EXPECT_EQ(doc.RemoveNode("root/b"), 1);  // frees 3, then 4
  // d takes number 3 and e takes 4, so no new slot is added.
  EXPECT_EQ(doc.AppendChild("root", "d", "4"), 1);
  EXPECT_EQ(doc.AppendChild("root/d", "e", "5"), 1);
  // The oldest free numbers are taken first.
  EXPECT_EQ(doc.GetNodeText("@#3"), "4");
  EXPECT_EQ(doc.GetNodeText("@#4"), "5");
  EXPECT_EQ(doc.CountChildren("@#4"), 0);
  EXPECT_EQ(doc.AppendChild("root", "f", ""), 1);
  // root, a, d, e and f fill exactly five slots.
  EXPECT_EQ(doc.CloneTree().nodes.size(), 5u);

  // Both k attributes are kept. SetAttribute changes the first k, and RemoveAttribute removes it,
  // leaving k="w" and m2="n".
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
  // When the node is found, 1 is returned and its count written; otherwise 0 is returned and the
  // count set to 0.
  int count = -1;
  EXPECT_EQ(doc.GetChildCount("root", count), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(doc.GetChildCount("root/zz", count), 0);
  EXPECT_EQ(count, 0);

  // After Clear there is no root, so appending under @1 fails.
  doc.Clear();
  EXPECT_EQ(doc.GetRootNameEx(), "");
  EXPECT_EQ(doc.AppendChild("@1", "a", ""), 0);
}

// A copy shares nothing with the original. AssignTree keeps the tree's removed numbers and free
// list, so the next append reuses number 1.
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

// Builds a path below the toReturn element of an offer answer.
std::string P(const char* tail) { return std::string(kBase) + tail; }

class OfferAnswerTest : public ::testing::TestWithParam<const char*> {};

// Both samples are loaded with conversion and quote awareness. Repeated elements are read with the
// read-then-remove loop until CountChildren reports none.
TEST_P(OfferAnswerTest, WorkersReadTheFieldsAndWalkRepeatedElements) {
  const std::string bytes = ReadDataFile(GetParam());
  ASSERT_FALSE(bytes.empty());
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes(bytes, true, true));
  EXPECT_EQ(doc.GetNodeText("@1/msg"), "");
  // Entities are not decoded, so &amp;amp; stays as written.
  EXPECT_EQ(doc.GetNodeText(P("subject")), GBK("2014新款 韩版纯棉T恤 &amp;amp; 短袖*男女|款"));
  EXPECT_EQ(doc.GetNodeText(P("amount")), "5000");
  EXPECT_EQ(doc.GetNodeText(P("retailPrice/amount")), "25.00");
  EXPECT_EQ(doc.GetNodeText(P("unit")), GBK("件"));
  EXPECT_EQ(doc.GetNodeText(P("termOfferProcess")), "-1");

  const std::string html =
      GBK("<p><img src=\"http://img.china.alibaba.com/img/ibank/2014/d1.jpg\" /></p><p>纯棉面料 "
          "&nbsp;透气舒适</p><table border=\"1\"><tr><td>尺码</td><td>胸围</td></tr></table>");
  const Text details = doc.GetNodeText(P("details"));
  // With CDATA the details are the HTML itself; without it they are still entity-encoded.
  if (std::string(GetParam()).find("cdata") != std::string::npos) {
    EXPECT_EQ(details, html);
  } else {
    EXPECT_TRUE(details.starts_with("&lt;p&gt;&lt;img src=&quot;http://img.china.alibaba.com/"));
    EXPECT_NE(details.find(GBK("&amp;nbsp;透气舒适&lt;/p&gt;")), Text::npos);
  }

  // Each pass reads the first imageList, then removes it so the same path finds the next one.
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
  // Each of these elements has one child, whose name, read through GetChildNames, forms the path
  // to its text.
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

// Runs the walk over both sample answers.
INSTANTIATE_TEST_SUITE_P(Answers, OfferAnswerTest,
                         ::testing::Values("offer_answer.xml", "offer_answer_cdata.xml"));

// An error answer has msg directly under its root and none of the offer fields.
TEST(XmlDocumentTest, ErrorAnswerCarriesMsg) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromBytes(ReadDataFile("offer_answer_error.xml"), true, true));
  EXPECT_EQ(doc.GetNodeText("@1/msg"), "Signature invalid");
  EXPECT_EQ(doc.GetNodeText(P("subject")), "");
}

}  // namespace
}  // namespace marrowfin::api
