// The node table, path resolution and the operations the download workers use. Loading is in
// xml_document_load.cpp, editing and writing in xml_document_edit.cpp.
#include "api/xml_document.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "api/xml_document_internal.h"

namespace marrowfin::api {
namespace {

using xml_internal::BytesEqual;
using xml_internal::ExactBytesEqual;
using xml_internal::FirstFlagged;
using xml_internal::LoadWord;
using xml_internal::MakeNameKey;

// Position of the next "/" of a path at or after from, or the path's size: paths are short, so
// words (the last one overlapping those before) and no library call.
inline std::size_t FindSlash(std::string_view path, std::size_t from) {
  for (; from + 8 <= path.size(); from += 8) {
    const std::uint64_t slashes = BytesEqual(LoadWord(path.data() + from), '/');
    if (slashes != 0) return from + FirstFlagged(slashes);
  }
  if (from == path.size()) return from;
  if (path.size() >= 8) {
    const std::size_t wordStart = path.size() - 8;
    std::uint64_t slashes = ExactBytesEqual(LoadWord(path.data() + wordStart), '/');
    // Only the bytes from `from` on count.
    const std::size_t skipped = from - wordStart;
    slashes &= std::endian::native == std::endian::little ? ~std::uint64_t{0} << (8 * skipped)
                                                          : ~std::uint64_t{0} >> (8 * skipped);
    return slashes == 0 ? path.size() : wordStart + FirstFlagged(slashes);
  }
  while (from < path.size() && path[from] != '/') ++from;
  return from;
}

// The number of leading bytes that a and b share.
inline std::size_t CommonPrefixLength(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t i = 0;
  // Paths share most of their bytes: sixteen at a time while they agree.
  while (i + 16 <= limit && ((LoadWord(a.data() + i) ^ LoadWord(b.data() + i)) |
                             (LoadWord(a.data() + i + 8) ^ LoadWord(b.data() + i + 8))) == 0) {
    i += 16;
  }
  const auto firstDifference = [](std::uint64_t differ) {
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ)
                                                               : std::countl_zero(differ);
    return static_cast<std::size_t>(bit) / 8;
  };
  for (; i + 8 <= limit; i += 8) {
    const std::uint64_t differ = LoadWord(a.data() + i) ^ LoadWord(b.data() + i);
    if (differ != 0) return i + firstDifference(differ);
  }
  if (i == limit) return i;
  if (limit >= 8) {  // the last eight bytes, overlapping those compared already
    const std::uint64_t differ = LoadWord(a.data() + limit - 8) ^ LoadWord(b.data() + limit - 8);
    return differ == 0 ? limit : limit - 8 + firstDifference(differ);
  }
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

// Copies path[from, to) to the same places of out: words, the last one overlapping those before.
inline void CopyTail(std::string_view path, std::size_t from, std::size_t to, char* out) {
  for (; from + 8 <= to; from += 8) std::memcpy(out + from, path.data() + from, 8);
  if (from == to) return;
  if (to >= 8) {
    std::memcpy(out + to - 8, path.data() + to - 8, 8);
    return;
  }
  for (; from < to; ++from) out[from] = path[from];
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

}  // namespace

void XmlDocument::Clear() {
  // The buffers stay for the next load to fill.
  m_nodes.clear();
  m_nameKeys.clear();
  m_onFreeList.clear();
  m_freeList.clear();
  m_root = 0;
  m_childNumbers.clear();
  m_attributes.clear();
  m_loadedText.clear();
  m_addedText.clear();
  m_cdataItems.clear();
  m_cdataMarker.clear();
  m_lastResolved.Forget();
}

XmlDocument::TextSpan XmlDocument::AddText(std::string_view text) {
  const TextSpan span{m_addedText.size() | kAddedText, text.size()};
  m_addedText.append(text);
  return span;
}

std::int32_t XmlDocument::NewNode() {
  m_nodes.emplace_back();
  m_nameKeys.resize(m_nameKeys.size() + 2);
  m_onFreeList.push_back(0);
  return static_cast<std::int32_t>(m_nodes.size());
}

void XmlDocument::SetName(std::int32_t number, std::string_view name) {
  NodeAt(number).name = AddText(name);
  const xml_internal::NameKey key = MakeNameKey(name);
  m_nameKeys[2 * (static_cast<std::size_t>(number) - 1)] = key.head;
  m_nameKeys[2 * (static_cast<std::size_t>(number) - 1) + 1] = key.tail;
}

bool XmlDocument::IsLive(std::int64_t number) const {
  return number >= 1 && number <= static_cast<std::int64_t>(m_nodes.size()) &&
         !m_onFreeList[static_cast<std::size_t>(number) - 1];
}

// ---- paths -------------------------------------------------------------------------------------

// Runs for names passed on the way down a path: inline, as they are short.
inline bool XmlDocument::NameIs(const Node& node, std::string_view name) const {
  const std::string_view nodeName = View(node.name);
  return nodeName.size() == name.size() &&
         xml_internal::SameBytes(nodeName.data(), name.data(), name.size());
}

// The first of [child, end) with that name, or end.
inline const std::int32_t* XmlDocument::FirstNamed(const std::int32_t* child,
                                                   const std::int32_t* end,
                                                   std::string_view name) const {
  // The keys are checked first: they sit together, where the nodes lie far apart.
  const xml_internal::NameKey key = MakeNameKey(name);
  const bool keyHoldsWholeName = name.size() <= xml_internal::kNameKeyBytes;
  const std::uint64_t* keys = m_nameKeys.data();
  for (; child != end; ++child) {
    const auto index = static_cast<std::size_t>(*child) - 1;
    if (keys[2 * index] == key.head && keys[2 * index + 1] == key.tail &&
        (keyHoldsWholeName || NameIs(m_nodes[index], name))) {
      return child;
    }
  }
  return end;
}

inline std::int32_t XmlDocument::FirstChildNamed(const Node& parent, std::string_view name) const {
  const std::int32_t* const begin = m_childNumbers.data() + parent.children.first;
  const std::int32_t* const end = begin + parent.children.count;
  const std::int32_t* const found = FirstNamed(begin, end, name);
  return found == end ? 0 : *found;
}

std::int32_t XmlDocument::Resolve(XmlPath path) const {
  if (m_root == 0 || path.empty()) return 0;

  // The segments that this path shares with the last one resolved select what they selected
  // then (RemoveNode and the other edits keep that true): start after them. The last segment
  // ending within the bytes both paths share is shared when this path's segment ends there too.
  ResolvedPath& last = m_lastResolved;
  const std::size_t common =
      CommonPrefixLength(path, std::string_view(last.path.data(), last.pathSize));
  std::size_t shared = last.segments;
  while (shared > 0 && last.ends[shared - 1] > common) --shared;
  if (shared > 0 && last.ends[shared - 1] == common && common != path.size() &&
      path[common] != '/') {
    --shared;  // this path's segment goes on
  }
  const std::size_t kept = std::min(path.size(), ResolvedPath::kMaxBytes);
  CopyTail(path, common, kept, last.path.data());  // the first bytes are there already
  last.pathSize = kept;
  last.segments = shared;
  if (shared != 0 && last.ends[shared - 1] == path.size()) return last.nodes[shared - 1];

  std::int32_t current = shared == 0 ? 0 : last.nodes[shared - 1];
  std::size_t segmentStart = shared == 0 ? 0 : last.ends[shared - 1] + 1;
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
          current = m_root;
        } else if (IsLive(n)) {
          current = static_cast<std::int32_t>(n);
        } else {
          return 0;
        }
        byName = false;
      } else if (ParseSignedNumber(segment.substr(1), n)) {
        if (first) {
          if (n != 1) return 0;
          current = m_root;
        } else {
          const Range& children = NodeAt(current).children;
          if (n < 1 || n > static_cast<std::int64_t>(children.count)) return 0;
          current = m_childNumbers[children.first + static_cast<std::size_t>(n) - 1];
        }
        byName = false;
      } else if (segment.size() == 1) {
        return 0;
      }
    }
    if (byName) {
      if (first) {
        if (!NameIs(NodeAt(m_root), segment)) return 0;
        current = m_root;
      } else {
        current = FirstChildNamed(NodeAt(current), segment);
        if (current == 0) return 0;
      }
    }
    // A segment that ends past the bytes remembered is never shared: no later path can be
    // known to agree with this one there.
    if (last.segments < ResolvedPath::kMaxSegments) {
      last.ends[last.segments] = slash;
      last.nodes[last.segments++] = current;
    }
    first = false;
    if (slash == path.size()) return current;
    segmentStart = slash + 1;
  }
}

const XmlDocument::Node* XmlDocument::Find(XmlPath path) const {
  const std::int32_t number = Resolve(path);
  return number == 0 ? nullptr : &NodeAt(number);
}

XmlDocument::Node* XmlDocument::Find(XmlPath path) {
  const std::int32_t number = Resolve(path);
  return number == 0 ? nullptr : &NodeAt(number);
}

// ---- node handles ------------------------------------------------------------------------------

XmlNodeHandle XmlDocument::Select(XmlPath path) const {
  const std::int32_t number = Resolve(path);
  return number == 0 ? XmlNodeHandle() : XmlNodeHandle(this, number);
}

XmlNodeHandle XmlDocument::Root() const {
  return m_root == 0 ? XmlNodeHandle() : XmlNodeHandle(this, m_root);
}

bool XmlNodeHandle::Valid() const { return m_document != nullptr && m_document->IsLive(m_number); }

std::string_view XmlNodeHandle::Name() const {
  return Valid() ? m_document->View(m_document->NodeAt(m_number).name) : std::string_view();
}

std::string_view XmlNodeHandle::Text() const {
  return Valid() ? m_document->View(m_document->NodeAt(m_number).text) : std::string_view();
}

int XmlNodeHandle::ChildCount() const {
  return Valid() ? static_cast<int>(m_document->NodeAt(m_number).children.count) : 0;
}

XmlNodeHandle XmlNodeHandle::Child(std::string_view name) const {
  if (!Valid()) return {};
  const XmlDocument& document = *m_document;
  const XmlDocument::Range& children = document.NodeAt(m_number).children;
  const std::int32_t* const begin = document.m_childNumbers.data() + children.first;
  const std::int32_t* const end = begin + children.count;
  const std::int32_t* const found = document.FirstNamed(begin, end, name);
  if (found == end) return {};
  return {m_document, *found, static_cast<std::uint32_t>(found - document.m_childNumbers.data())};
}

XmlNodeHandle XmlNodeHandle::FirstChild() const {
  if (!Valid()) return {};
  const XmlDocument::Range& children = m_document->NodeAt(m_number).children;
  if (children.count == 0) return {};
  return {m_document, m_document->m_childNumbers[children.first], children.first};
}

XmlNodeHandle XmlNodeHandle::NextSibling() const { return NextSiblingWhere({}, true); }

XmlNodeHandle XmlNodeHandle::NextSibling(std::string_view name) const {
  return NextSiblingWhere(name, false);
}

XmlNodeHandle XmlNodeHandle::NextSiblingWhere(std::string_view name, bool anyName) const {
  if (!Valid()) return {};
  const XmlDocument& document = *m_document;
  const std::int32_t parent = document.NodeAt(m_number).parent;
  // The root has no siblings, nor has an element whose parent never ended.
  if (!document.IsLive(parent)) return {};
  const XmlDocument::Range& siblings = document.NodeAt(parent).children;
  const std::int32_t* const numbers = document.m_childNumbers.data();
  const std::int32_t* const begin = numbers + siblings.first;
  const std::int32_t* const end = begin + siblings.count;
  // Removals and appends move stretches of children, and a moved stretch leaves its old copy
  // behind: the slot counts only while it lies in the parent's stretch and holds this number.
  const bool slotHolds = m_slot >= siblings.first && m_slot - siblings.first < siblings.count &&
                         numbers[m_slot] == m_number;
  const std::int32_t* const self = slotHolds ? numbers + m_slot : std::find(begin, end, m_number);
  if (self == end) return {};
  const std::int32_t* const next = anyName ? self + 1 : document.FirstNamed(self + 1, end, name);
  if (next == end) return {};
  return {m_document, *next, static_cast<std::uint32_t>(next - numbers)};
}

// ---- the workers' queries ----------------------------------------------------------------------

text::Text XmlDocument::GetNodeText(XmlPath path) const {
  const Node* node = Find(path);
  return node == nullptr ? text::Text() : text::Text(View(node->text));
}

int XmlDocument::CountChildren(XmlPath path, int* found) const {
  const Node* node = Find(path);
  if (found != nullptr) *found = node != nullptr ? 1 : 0;
  return node == nullptr ? 0 : static_cast<int>(node->children.count);
}

int XmlDocument::GetChildNames(XmlPath path, std::vector<text::Text>& names) const {
  names.clear();
  const Node* node = Find(path);
  if (node == nullptr) return 0;
  names.reserve(node->children.count);
  for (std::uint32_t i = 0; i < node->children.count; ++i) {
    names.emplace_back(View(NodeAt(m_childNumbers[node->children.first + i]).name));
  }
  return 1;
}

int XmlDocument::RemoveNode(XmlPath path) { return RemoveNumber(Resolve(path)); }

int XmlDocument::RemoveNode(XmlNodeHandle node) {
  return node.m_document == this && node.Valid() ? RemoveNumber(node.m_number) : 0;
}

int XmlDocument::RemoveNumber(std::int32_t number) {
  if (number == 0) return 0;
  if (number == m_root) return 1;
  const std::int32_t parent = NodeAt(number).parent;
  if (IsLive(parent)) DetachChild(NodeAt(parent).children, number);
  FreeSubtree(number);

  // A remembered segment now selects something else when it selected a removed node or looked
  // among the parent's children; those after it were found from it.
  ResolvedPath& last = m_lastResolved;
  std::size_t keep = 0;
  while (keep < last.segments && !m_onFreeList[static_cast<std::size_t>(last.nodes[keep]) - 1] &&
         (keep == 0 || last.nodes[keep - 1] != parent)) {
    ++keep;
  }
  last.segments = keep;
  return 1;
}

void XmlDocument::DetachChild(Range& children, std::int32_t number) {
  std::int32_t* const begin = m_childNumbers.data() + children.first;
  std::int32_t* const end = begin + children.count;
  std::int32_t* const it = std::find(begin, end, number);
  if (it == end) return;
  // The shorter side moves: the workers remove the first element of a name, which is mostly
  // near the front of a long run of siblings.
  if (it - begin < end - it) {
    std::copy_backward(begin, it, it + 1);
    ++children.first;
    --children.room;
  } else {
    std::copy(it + 1, end, it);
  }
  --children.count;
}

void XmlDocument::FreeSubtree(std::int32_t number) {
  // Each node before its children, children in order: the stack holds the stretches of children
  // still to visit, as (next, end) positions in m_childNumbers.
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& pending = m_removalStack;
  pending.clear();
  std::int32_t next = number;
  for (;;) {
    if (IsLive(next)) {
      m_freeList.push_back(next);
      m_onFreeList[static_cast<std::size_t>(next) - 1] = 1;
      const Range& children = NodeAt(next).children;
      if (children.count != 0)
        pending.emplace_back(children.first, children.first + children.count);
    }
    while (!pending.empty() && pending.back().first == pending.back().second) pending.pop_back();
    if (pending.empty()) return;
    next = m_childNumbers[pending.back().first++];
  }
}

}  // namespace marrowfin::api
