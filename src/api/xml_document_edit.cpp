// Editing, writing and the queries that only the editing side needs. The download workers use
// none of these.
#include <algorithm>
#include <utility>

#include "api/xml_document.h"
#include "api/xml_document_internal.h"
#include "text/gbk.h"

namespace marrowfin::api {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

// Appends value to a node's stretch of store. A full stretch moves to the end with twice the
// room, so that appending to stretches in turn wastes no more than it keeps.
template <class Entry, class Range>
void AppendToRange(std::vector<Entry>& store, Range& range, const Entry& value) {
  // A full stretch is copied to the end with double room; its old slots stay unused. Example:
  // count 4, room 4 at first 10, store size 30: entries go to 30..33, room becomes 8, store grows
  // to 38. An empty range with room 0 gets room 4.
  if (range.count == range.room) {
    const std::size_t first = store.size();
    const std::uint32_t room = std::max<std::uint32_t>(4, 2 * range.count);
    store.resize(first + room);
    std::copy_n(store.data() + range.first, range.count, store.data() + first);
    range.first = static_cast<std::uint32_t>(first);
    range.room = room;
  }
  store[range.first + range.count++] = value;
}

}  // namespace

// ---- the remaining queries ---------------------------------------------------------------------

bool XmlDocument::GetRootName(text::Text& name) const {
  // Returns whether the document has a root, as Root() converts to bool; name is assigned in
  // either case.
  name = Root().Name();
  return static_cast<bool>(Root());
}

text::Text XmlDocument::GetRootNameEx(bool* ok) const {
  if (ok != nullptr) *ok = static_cast<bool>(Root());
  return text::Text(Root().Name());
}

// The reverse of CountAttributes: this returns whether the path found a node and passes the count
// out, while that returns the count and passes the flag out.
int XmlDocument::GetChildCount(XmlPath path, int& count) const {
  int found = 0;
  count = CountChildren(path, &found);
  return found;
}

// Returns 1 when the node exists, even with no attributes; names come in stored order.
int XmlDocument::GetAttributeNames(XmlPath path, std::vector<text::Text>& names) const {
  names.clear();
  const Node* node = Find(path);
  if (node == nullptr) return 0;
  for (std::uint32_t i = 0; i < node->attributes.count; ++i) {
    names.emplace_back(View(m_attributes[node->attributes.first + i].name));
  }
  return 1;
}

// Only the first attribute of the name is seen, so later duplicates are never returned; a miss
// leaves value empty.
int XmlDocument::GetAttribute(XmlPath path, std::string_view attrName, text::Text& value) const {
  value.clear();
  const Node* node = Find(path);
  if (node == nullptr) return 0;
  for (std::uint32_t i = 0; i < node->attributes.count; ++i) {
    const Attribute& attribute = m_attributes[node->attributes.first + i];
    if (View(attribute.name) == attrName) {
      value = View(attribute.value);
      return 1;
    }
  }
  return 0;
}

int XmlDocument::CountAttributes(XmlPath path, int* found) const {
  const Node* node = Find(path);
  if (found != nullptr) *found = node != nullptr ? 1 : 0;
  return node == nullptr ? 0 : static_cast<int>(node->attributes.count);
}

// ---- editing -----------------------------------------------------------------------------------

bool XmlDocument::CreateDocument(std::string_view rootName) {
  // Leading whitespace is skipped only for the check; the stored name is rootName unchanged. Empty
  // or all-whitespace names and names starting with "@" or "<" are refused before Clear, so a
  // refused call leaves the document as it was.
  std::size_t first = 0;
  while (first < rootName.size() && xml_internal::IsXmlWhitespace(rootName[first])) ++first;
  if (first == rootName.size() || rootName[first] == '@' || rootName[first] == '<') return false;
  Clear();
  m_root = NewNode();
  SetName(m_root, rootName);
  return true;
}

int XmlDocument::AppendChild(XmlPath path, std::string_view name, std::string_view text) {
  const std::int32_t parent = Resolve(path);
  if (parent == 0) return 0;
  std::int32_t number = 0;
  // Reuses the oldest freed number first; m_onFreeList is indexed by number - 1, as numbers start
  // at 1.
  if (!m_freeList.empty()) {
    number = m_freeList.front();
    m_freeList.erase(m_freeList.begin());
    m_onFreeList[static_cast<std::size_t>(number) - 1] = 0;
    // Resetting the slot keeps the freed node's name, text, attributes and child range from
    // carrying over.
    NodeAt(number) = Node();
  } else {
    number = NewNode();
  }
  SetName(number, name);
  Node& node = NodeAt(number);
  node.text = AddText(text);
  node.parent = parent;
  // The remembered path stays: a child appended last changes neither which child of a name
  // comes first nor the positions before it, and no remembered node is a removed one.
  AppendToRange(m_childNumbers, NodeAt(parent).children, number);
  return 1;
}

int XmlDocument::AppendAttribute(XmlPath path, std::string_view name, std::string_view value) {
  // No check for an existing attribute of the same name, so duplicates can arise, and GetAttribute
  // then finds only the first.
  Node* node = Find(path);
  if (node == nullptr) return 0;
  const Attribute attribute{AddText(name), AddText(value)};
  AppendToRange(m_attributes, node->attributes, attribute);
  return 1;
}

int XmlDocument::RemoveAttribute(XmlPath path, std::string_view attrName) {
  Node* node = Find(path);
  if (node == nullptr) return 0;
  // The stretch closes over the removed entry while room stays, so a later AppendAttribute reuses
  // the freed slot. Example: a, b, c with b removed leaves a, c, count 2.
  const auto begin = m_attributes.begin() + node->attributes.first;
  const auto end = begin + node->attributes.count;
  const auto it =
      std::find_if(begin, end, [&](const Attribute& a) { return View(a.name) == attrName; });
  if (it == end) return 0;
  std::copy(it + 1, end, it);
  --node->attributes.count;
  return 1;
}

int XmlDocument::SetNodeName(XmlPath path, std::string_view name) {
  const std::int32_t number = Resolve(path);
  if (number == 0) return 0;
  SetName(number, name);
  // Renaming can change which node a path selects, so the remembered one is dropped.
  m_lastResolved.Forget();  // names decide what paths select
  return 1;
}

int XmlDocument::SetNodeText(XmlPath path, std::string_view text) {
  Node* node = Find(path);
  if (node == nullptr) return 0;
  // Unlike SetNodeName, the remembered path is kept, as texts do not decide what paths select.
  node->text = AddText(text);
  return 1;
}

int XmlDocument::RenameAttribute(XmlPath path, std::string_view attrName,
                                 std::string_view newName) {
  Node* node = Find(path);
  if (node == nullptr) return 0;
  for (std::uint32_t i = 0; i < node->attributes.count; ++i) {
    Attribute& attribute = m_attributes[node->attributes.first + i];
    if (View(attribute.name) == attrName) {
      // Renames only the first attribute of that name.
      attribute.name = AddText(newName);
      return 1;
    }
  }
  return 0;
}

int XmlDocument::SetAttribute(XmlPath path, std::string_view attrName, std::string_view value) {
  Node* node = Find(path);
  if (node == nullptr) return 0;
  for (std::uint32_t i = 0; i < node->attributes.count; ++i) {
    Attribute& attribute = m_attributes[node->attributes.first + i];
    if (View(attribute.name) == attrName) {
      attribute.value = AddText(value);
      return 1;
    }
  }
  return 0;
}

XmlTree XmlDocument::CloneTree() const {
  // Every slot is copied, freed ones included, so tree.nodes[i] is node number i + 1 and the
  // stored parent and child numbers need no renumbering; only count, not room, is copied for each
  // stretch.
  XmlTree tree;
  tree.nodes.resize(m_nodes.size());
  for (std::size_t i = 0; i < m_nodes.size(); ++i) {
    const Node& node = m_nodes[i];
    XmlNode& copy = tree.nodes[i];
    copy.name = View(node.name);
    copy.text = View(node.text);
    for (std::uint32_t k = 0; k < node.attributes.count; ++k) {
      const Attribute& attribute = m_attributes[node.attributes.first + k];
      copy.attributes.emplace_back(View(attribute.name), View(attribute.value));
    }
    const auto children = m_childNumbers.begin() + node.children.first;
    copy.children.assign(children, children + node.children.count);
    copy.parent = node.parent;
    copy.number = static_cast<std::int32_t>(i + 1);
  }
  tree.freeList = m_freeList;
  tree.root = m_root;
  return tree;
}

void XmlDocument::AssignTree(const XmlTree& tree) {
  // The CDATA store and marker belong to the last load and stay.
  std::vector<text::Text> cdataItems = std::move(m_cdataItems);
  text::Text cdataMarker = std::move(m_cdataMarker);
  Clear();
  m_cdataItems = std::move(cdataItems);
  m_cdataMarker = std::move(cdataMarker);
  // Parent, child and root numbers are copied unchanged; they match only while nodes are created
  // here in the order CloneTree wrote them.
  for (const XmlNode& source : tree.nodes) {
    const std::int32_t number = NewNode();
    SetName(number, source.name);
    Node& node = NodeAt(number);
    node.text = AddText(source.text);
    node.parent = source.parent;
    node.attributes.first = static_cast<std::uint32_t>(m_attributes.size());
    // Room equals count, so the stretches sit packed end to end and the first append to any of
    // them moves it to the end of its store.
    node.attributes.count = node.attributes.room =
        static_cast<std::uint32_t>(source.attributes.size());
    for (const auto& [name, value] : source.attributes) {
      m_attributes.push_back({AddText(name), AddText(value)});
    }
    node.children.first = static_cast<std::uint32_t>(m_childNumbers.size());
    node.children.count = node.children.room = static_cast<std::uint32_t>(source.children.size());
    m_childNumbers.insert(m_childNumbers.end(), source.children.begin(), source.children.end());
  }
  m_freeList = tree.freeList;
  for (std::int32_t n : m_freeList) {
    // Numbers outside the node range are skipped rather than indexing past m_onFreeList.
    if (n >= 1 && static_cast<std::size_t>(n) <= m_onFreeList.size()) {
      m_onFreeList[static_cast<std::size_t>(n) - 1] = 1;
    }
  }
  m_root = tree.root;
}

// ---- writing -----------------------------------------------------------------------------------

text::Text XmlDocument::ToText() const {
  text::Text out;
  // No root, or a root with an empty name, gives empty text without even the declaration.
  if (m_root == 0 || View(NodeAt(m_root).name).empty()) return out;
  // The declaration always names gb2312, whatever the document was loaded from.
  out = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

  // (node, next child to write); iterative so that deep documents cannot exhaust the stack.
  std::vector<std::pair<std::int32_t, std::uint32_t>> open{{m_root, 0}};
  // Writes "<name", each attribute as name="value" and ">", then the text. Names, values and texts
  // go out as stored, with no escaping.
  const auto writeStart = [&](const Node& node) {
    out.push_back('<');
    out += View(node.name);
    for (std::uint32_t k = 0; k < node.attributes.count; ++k) {
      const Attribute& attribute = m_attributes[node.attributes.first + k];
      out.push_back(' ');
      out += View(attribute.name);
      out += "=\"";
      out += View(attribute.value);
      out.push_back('"');
    }
    out.push_back('>');
    const std::string_view text = View(node.text);
    // Only a text holding "<" is wrapped in CDATA, since on loading a "<" in plain text would cut
    // the text into pieces.
    if (text.find('<') != std::string_view::npos) {
      out += kCdataOpen;
      out += text;
      out += kCdataClose;
    } else {
      out += text;
    }
  };
  writeStart(NodeAt(m_root));
  while (!open.empty()) {
    // The reference is used only before emplace_back, which may move the vector's elements.
    auto& [number, nextChild] = open.back();
    const Node& node = NodeAt(number);
    // Example: a root with children A and B, neither with children, gives
    // <root><A></A><B></B></root>.
    if (nextChild < node.children.count) {
      const std::int32_t child = m_childNumbers[node.children.first + nextChild++];
      writeStart(NodeAt(child));
      open.emplace_back(child, 0);
    } else {
      // Every element gets an end tag, empty ones included; none is written as self-closing.
      out += "</";
      out += View(node.name);
      out.push_back('>');
      open.pop_back();
    }
  }
  return out;
}

// Serialises with ToText first, so an empty document gives empty bytes.
text::Bytes XmlDocument::ToBytes() const { return text::ToBytes(ToText()); }

}  // namespace marrowfin::api
