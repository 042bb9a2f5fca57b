// Editing, writing and the queries that only the editing side needs. The download workers use
// none of these.
#include <algorithm>
#include <fstream>

#include "api/xml_document.h"
#include "api/xml_document_internal.h"
#include "text/gbk.h"

namespace marrowfin::api {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

// The start tag and text of an element as ToText writes them.
void WriteStart(const XmlNode& node, text::Text& out) {
  out.push_back('<');
  out += node.name;
  for (const auto& [name, value] : node.attributes) {
    out.push_back(' ');
    out += name;
    out += "=\"";
    out += value;
    out.push_back('"');
  }
  out.push_back('>');
  if (node.text.find('<') != text::Text::npos) {
    out += kCdataOpen;
    out += node.text;
    out += kCdataClose;
  } else {
    out += node.text;
  }
}

}  // namespace

// ---- the remaining queries ---------------------------------------------------------------------

bool XmlDocument::GetRootName(text::Text& name) const {
  bool ok = false;
  name = GetRootNameEx(&ok);
  return ok;
}

text::Text XmlDocument::GetRootNameEx(bool* ok) const {
  if (ok != nullptr) *ok = m_tree.root != 0;
  if (m_tree.root == 0) return {};
  return m_tree.nodes[static_cast<std::size_t>(m_tree.root) - 1].name;
}

int XmlDocument::GetChildCount(XmlPath path, int& count) const {
  int found = 0;
  count = CountChildren(path, &found);
  return found;
}

int XmlDocument::GetAttributeNames(XmlPath path, std::vector<text::Text>& names) const {
  names.clear();
  const XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  for (const auto& attribute : node->attributes) names.push_back(attribute.first);
  return 1;
}

int XmlDocument::GetAttribute(XmlPath path, std::string_view attrName, text::Text& value) const {
  value.clear();
  const XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  for (const auto& attribute : node->attributes) {
    if (attribute.first == attrName) {
      value = attribute.second;
      return 1;
    }
  }
  return 0;
}

int XmlDocument::CountAttributes(XmlPath path, int* found) const {
  const XmlNode* node = Find(path);
  if (found != nullptr) *found = node != nullptr ? 1 : 0;
  return node == nullptr ? 0 : static_cast<int>(node->attributes.size());
}

// ---- editing -----------------------------------------------------------------------------------

bool XmlDocument::CreateDocument(std::string_view rootName) {
  std::size_t first = 0;
  while (first < rootName.size() && xml_internal::IsXmlWhitespace(rootName[first])) ++first;
  if (first == rootName.size() || rootName[first] == '@' || rootName[first] == '<') return false;
  Clear();
  XmlNode& root = NewNode();
  SetName(root, rootName);
  root.text.clear();
  root.attributes.clear();
  root.children.clear();
  m_tree.root = root.number;
  m_onFreeList.assign(1, 0);
  return true;
}

int XmlDocument::AppendChild(XmlPath path, std::string_view name, std::string_view text) {
  const std::int32_t parent = Resolve(path);
  if (parent == 0) return 0;
  std::int32_t number = 0;
  if (!m_tree.freeList.empty()) {
    number = m_tree.freeList.front();
    m_tree.freeList.erase(m_tree.freeList.begin());
    m_onFreeList[static_cast<std::size_t>(number) - 1] = 0;
  } else {
    number = NewNode().number;
    m_onFreeList.push_back(0);
  }
  XmlNode& node = m_tree.nodes[static_cast<std::size_t>(number) - 1];
  SetName(node, name);
  node.text.assign(text);
  node.attributes.clear();
  node.children.clear();
  node.parent = parent;
  node.number = number;
  // The remembered path stays: a child appended last changes neither which child of a name
  // comes first nor the positions before it, and no remembered node is a removed one.
  m_tree.nodes[static_cast<std::size_t>(parent) - 1].children.push_back(number);
  return 1;
}

int XmlDocument::AppendAttribute(XmlPath path, std::string_view name, std::string_view value) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  node->attributes.emplace_back(text::Text(name), text::Text(value));
  return 1;
}

int XmlDocument::RemoveAttribute(XmlPath path, std::string_view attrName) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  auto& attributes = node->attributes;
  const auto it = std::find_if(attributes.begin(), attributes.end(),
                               [&](const auto& a) { return a.first == attrName; });
  if (it == attributes.end()) return 0;
  attributes.erase(it);
  return 1;
}

int XmlDocument::SetNodeName(XmlPath path, std::string_view name) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  SetName(*node, name);
  m_lastResolved.Forget();  // names decide what paths select
  return 1;
}

int XmlDocument::SetNodeText(XmlPath path, std::string_view text) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  node->text.assign(text);
  return 1;
}

int XmlDocument::RenameAttribute(XmlPath path, std::string_view attrName,
                                 std::string_view newName) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  for (auto& attribute : node->attributes) {
    if (attribute.first == attrName) {
      attribute.first.assign(newName);
      return 1;
    }
  }
  return 0;
}

int XmlDocument::SetAttribute(XmlPath path, std::string_view attrName, std::string_view value) {
  XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  for (auto& attribute : node->attributes) {
    if (attribute.first == attrName) {
      attribute.second.assign(value);
      return 1;
    }
  }
  return 0;
}

XmlTree XmlDocument::CloneTree() const {
  XmlTree tree;
  tree.nodes.assign(m_tree.nodes.begin(),
                    m_tree.nodes.begin() + static_cast<std::ptrdiff_t>(m_nodeCount));
  tree.freeList = m_tree.freeList;
  tree.root = m_tree.root;
  return tree;
}

void XmlDocument::AssignTree(const XmlTree& tree) {
  m_tree = tree;
  m_nodeCount = m_tree.nodes.size();
  m_nameKeys.resize(m_nodeCount);
  for (std::size_t i = 0; i < m_nodeCount; ++i) {
    m_nameKeys[i] = xml_internal::NameKey(m_tree.nodes[i].name);
  }
  m_onFreeList.assign(m_nodeCount, 0);
  for (std::int32_t n : m_tree.freeList) {
    if (n >= 1 && static_cast<std::size_t>(n) <= m_onFreeList.size()) {
      m_onFreeList[static_cast<std::size_t>(n) - 1] = 1;
    }
  }
  m_lastResolved.Forget();
}

// ---- writing -----------------------------------------------------------------------------------

text::Text XmlDocument::ToText() const {
  text::Text out;
  if (m_tree.root == 0) return out;
  const std::vector<XmlNode>& nodes = m_tree.nodes;
  const XmlNode& root = nodes[static_cast<std::size_t>(m_tree.root) - 1];
  if (root.name.empty()) return out;
  out = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

  // (node, next child to write); iterative so that deep documents cannot exhaust the stack.
  std::vector<std::pair<std::int32_t, std::size_t>> open{{m_tree.root, 0}};
  WriteStart(root, out);
  while (!open.empty()) {
    auto& [number, nextChild] = open.back();
    const XmlNode& node = nodes[static_cast<std::size_t>(number) - 1];
    if (nextChild < node.children.size()) {
      const std::int32_t child = node.children[nextChild++];
      WriteStart(nodes[static_cast<std::size_t>(child) - 1], out);
      open.emplace_back(child, 0);
    } else {
      out += "</";
      out += node.name;
      out.push_back('>');
      open.pop_back();
    }
  }
  return out;
}

text::Bytes XmlDocument::ToBytes() const { return text::ToBytes(ToText()); }

bool XmlDocument::SaveToFile(std::string_view filePath) const {
  const text::Text content = ToText();
  std::ofstream file(text::GbkToPath(filePath), std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  file.close();
  return !file.fail();
}

}  // namespace marrowfin::api
