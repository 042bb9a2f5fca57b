// The node table, path resolution and the operations the download workers use. Loading is in
// xml_document_load.cpp, editing and writing in xml_document_edit.cpp.
#include "api/xml_document.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "api/xml_document_internal.h"

namespace marrowfin::api {
namespace {

using xml_internal::LoadWord;
using xml_internal::NameKey;

constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Position of the next "/" of a path at or after from, or the path's size: paths are short, so
// words and a tail loop without a library call.
inline std::size_t FindSlash(std::string_view path, std::size_t from) {
  constexpr std::uint64_t kSlashes = kLowBits * '/';
  for (; from + 8 <= path.size(); from += 8) {
    const std::uint64_t x = LoadWord(path.data() + from) ^ kSlashes;
    const std::uint64_t zero = (x - kLowBits) & ~x & kHighBits;
    if (zero != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(zero)
                                                                 : std::countl_zero(zero);
      return from + static_cast<std::size_t>(bit) / 8;
    }
  }
  while (from < path.size() && path[from] != '/') ++from;
  return from;
}

// The number of leading bytes that a and b share.
inline std::size_t CommonPrefixLength(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 8 <= limit; i += 8) {
    const std::uint64_t differ = LoadWord(a.data() + i) ^ LoadWord(b.data() + i);
    if (differ != 0) {
      const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                                 : std::countl_zero(differ);
      return i + static_cast<std::size_t>(bit) / 8;
    }
  }
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

// Digits only, at least one; false when not a number (a number beyond int64 comes out as its
// maximum, far beyond any node or position).
bool ParseDigits(std::string_view s, std::int64_t& value) {
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
      value = std::numeric_limits<std::int64_t>::max();
    } else {
      value = value * 10 + (c - '0');
    }
  }
  return true;
}

// An optional sign followed by digits ("@-1" and "@0" are positions, only out of range).
bool ParseSignedNumber(std::string_view s, std::int64_t& value) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (!ParseDigits(s, value)) return false;
  if (negative) value = -value;
  return true;
}

// Name comparison for path segments, which runs for every child passed on the way.
inline bool SameName(const std::string& name, std::string_view segment) {
  return name.size() == segment.size() &&
         xml_internal::SameBytes(name.data(), segment.data(), segment.size());
}

}  // namespace

void XmlDocument::Clear() {
  // The node objects stay for the next load to fill (their buffers are reused).
  m_nodeCount = 0;
  m_tree.freeList.clear();
  m_tree.root = 0;
  m_onFreeList.clear();
  m_cdataItems.clear();
  m_cdataMarker.clear();
  m_lastResolved.Forget();
}

XmlNode& XmlDocument::NewNode() {
  if (m_nodeCount == m_tree.nodes.size()) {
    m_tree.nodes.emplace_back();
    m_nameKeys.resize(m_tree.nodes.size());
  }
  XmlNode& node = m_tree.nodes[m_nodeCount++];
  node.number = static_cast<std::int32_t>(m_nodeCount);
  node.parent = 0;
  return node;
}

void XmlDocument::SetName(XmlNode& node, std::string_view name) {
  node.name.clear();
  node.name.append(name.data(), name.size());
  m_nameKeys[static_cast<std::size_t>(&node - m_tree.nodes.data())] = NameKey(name);
}

bool XmlDocument::IsLive(std::int64_t number) const {
  return number >= 1 && number <= static_cast<std::int64_t>(m_nodeCount) &&
         !m_onFreeList[static_cast<std::size_t>(number) - 1];
}

// ---- paths -------------------------------------------------------------------------------------

inline std::int32_t XmlDocument::FirstChildNamed(const XmlNode& parent,
                                                 std::string_view name) const {
  // The keys are checked first: they sit together, where the nodes lie far apart.
  const std::uint64_t key = NameKey(name);
  const bool keyHoldsWholeName = name.size() < 8;
  const std::uint64_t* keys = m_nameKeys.data();
  for (const std::int32_t child : parent.children) {
    const auto index = static_cast<std::size_t>(child) - 1;
    if (keys[index] == key && (keyHoldsWholeName || SameName(m_tree.nodes[index].name, name))) {
      return child;
    }
  }
  return 0;
}

std::int32_t XmlDocument::Resolve(XmlPath path) const {
  if (m_tree.root == 0 || path.empty()) return 0;
  const std::vector<XmlNode>& nodes = m_tree.nodes;

  // The segments that this path shares with the last one resolved select what they selected
  // then (RemoveNode and the other edits keep that true): start after them.
  ResolvedPath& last = m_lastResolved;
  const std::size_t common = CommonPrefixLength(path, last.path);
  std::size_t shared = 0;
  while (shared < last.ends.size() && last.ends[shared] <= common) {
    const std::size_t end = last.ends[shared];
    if (end != path.size() && path[end] != '/') break;  // this path's segment goes on
    ++shared;
  }
  last.path.assign(path);
  last.ends.resize(shared);
  last.nodes.resize(shared);
  if (shared != 0 && last.ends.back() == path.size()) return last.nodes.back();

  std::int32_t current = shared == 0 ? 0 : last.nodes.back();
  std::size_t segmentStart = shared == 0 ? 0 : last.ends.back() + 1;
  bool first = shared == 0;
  for (;;) {
    const std::size_t slash = FindSlash(path, segmentStart);
    const std::string_view segment(path.data() + segmentStart, slash - segmentStart);
    if (segment.empty()) return 0;

    bool byName = true;
    if (segment[0] == '@') {
      std::int64_t n = 0;
      if (segment.size() >= 2 && segment[1] == '#') {
        if (!ParseDigits(segment.substr(2), n)) return 0;
        if (n == 0) {
          current = m_tree.root;
        } else if (IsLive(n)) {
          current = static_cast<std::int32_t>(n);
        } else {
          return 0;
        }
        byName = false;
      } else if (ParseSignedNumber(segment.substr(1), n)) {
        if (first) {
          if (n != 1) return 0;
          current = m_tree.root;
        } else {
          const std::vector<std::int32_t>& children =
              nodes[static_cast<std::size_t>(current) - 1].children;
          if (n < 1 || n > static_cast<std::int64_t>(children.size())) return 0;
          current = children[static_cast<std::size_t>(n) - 1];
        }
        byName = false;
      } else if (segment.size() == 1) {
        return 0;
      }
    }
    if (byName) {
      if (first) {
        if (!SameName(nodes[static_cast<std::size_t>(m_tree.root) - 1].name, segment)) return 0;
        current = m_tree.root;
      } else {
        current = FirstChildNamed(nodes[static_cast<std::size_t>(current) - 1], segment);
        if (current == 0) return 0;
      }
    }
    last.ends.push_back(slash);
    last.nodes.push_back(current);
    first = false;
    if (slash == path.size()) return current;
    segmentStart = slash + 1;
  }
}

const XmlNode* XmlDocument::Find(XmlPath path) const {
  const std::int32_t number = Resolve(path);
  return number == 0 ? nullptr : &m_tree.nodes[static_cast<std::size_t>(number) - 1];
}

XmlNode* XmlDocument::Find(XmlPath path) {
  const std::int32_t number = Resolve(path);
  return number == 0 ? nullptr : &m_tree.nodes[static_cast<std::size_t>(number) - 1];
}

// ---- the workers' queries ----------------------------------------------------------------------

text::Text XmlDocument::GetNodeText(XmlPath path) const {
  const XmlNode* node = Find(path);
  return node == nullptr ? text::Text() : node->text;
}

int XmlDocument::CountChildren(XmlPath path, int* found) const {
  const XmlNode* node = Find(path);
  if (found != nullptr) *found = node != nullptr ? 1 : 0;
  return node == nullptr ? 0 : static_cast<int>(node->children.size());
}

int XmlDocument::GetChildNames(XmlPath path, std::vector<text::Text>& names) const {
  names.clear();
  const XmlNode* node = Find(path);
  if (node == nullptr) return 0;
  names.reserve(node->children.size());
  for (std::int32_t child : node->children) {
    names.push_back(m_tree.nodes[static_cast<std::size_t>(child) - 1].name);
  }
  return 1;
}

int XmlDocument::RemoveNode(XmlPath path) {
  const std::int32_t number = Resolve(path);
  if (number == 0) return 0;
  if (number == m_tree.root) return 1;
  std::vector<XmlNode>& nodes = m_tree.nodes;
  const std::int32_t parent = nodes[static_cast<std::size_t>(number) - 1].parent;
  if (IsLive(parent)) {
    std::vector<std::int32_t>& siblings = nodes[static_cast<std::size_t>(parent) - 1].children;
    const auto it = std::find(siblings.begin(), siblings.end(), number);
    if (it != siblings.end()) siblings.erase(it);
  }
  // Each node before its children, children in order.
  std::vector<std::int32_t>& pending = m_removalStack;
  pending.assign(1, number);
  while (!pending.empty()) {
    const std::int32_t n = pending.back();
    pending.pop_back();
    if (!IsLive(n)) continue;
    m_tree.freeList.push_back(n);
    m_onFreeList[static_cast<std::size_t>(n) - 1] = 1;
    const std::vector<std::int32_t>& children = nodes[static_cast<std::size_t>(n) - 1].children;
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }

  // A remembered segment now selects something else when it selected a removed node or looked
  // among the parent's children; those after it were found from it.
  ResolvedPath& last = m_lastResolved;
  std::size_t keep = 0;
  while (keep < last.nodes.size() &&
         !m_onFreeList[static_cast<std::size_t>(last.nodes[keep]) - 1] &&
         (keep == 0 || last.nodes[keep - 1] != parent)) {
    ++keep;
  }
  last.ends.resize(keep);
  last.nodes.resize(keep);
  return 1;
}

}  // namespace marrowfin::api
