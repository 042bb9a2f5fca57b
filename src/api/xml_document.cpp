#include "api/xml_document.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

#include "text/gbk.h"

namespace marrowfin::api {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
constexpr int kMarkerLetters = 5;
constexpr int kMarkerDraws = 100;

inline bool IsWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsAllWhitespace(std::string_view s) {
  for (char c : s) {
    if (!IsWhitespace(c)) return false;
  }
  return true;
}

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Position of the first occurrence of needle (ASCII letters folded), or npos.
std::size_t FindIgnoreCase(std::string_view haystack, std::string_view needle) {
  if (needle.empty() || haystack.size() < needle.size()) return std::string_view::npos;
  const char first = LowerAscii(needle[0]);
  const std::size_t last = haystack.size() - needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (LowerAscii(haystack[i]) != first) continue;
    std::size_t k = 1;
    while (k < needle.size() && LowerAscii(haystack[i + k]) == LowerAscii(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool IsAscii(std::string_view data) {
  unsigned char any = 0;
  for (char c : data) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// The declared encoding as the loader compares it: the text between "encoding" and the next
// "?>", without "=" and double quotes, trimmed and lower-cased; empty without a declaration.
std::string DeclaredEncoding(std::string_view data) {
  const std::size_t word = FindIgnoreCase(data, "encoding");
  if (word == std::string_view::npos) return {};
  const std::size_t start = word + 8;
  const std::size_t end = data.find("?>", start);
  if (end == std::string_view::npos) return {};
  std::string value;
  for (char c : data.substr(start, end - start)) {
    if (c != '=' && c != '"') value.push_back(LowerAscii(c));
  }
  // Spaces are the ASCII space and the full-width space (A1 A1).
  std::size_t b = 0;
  std::size_t e = value.size();
  for (;;) {
    if (b < e && value[b] == ' ') {
      ++b;
    } else if (e - b >= 2 && value[b] == '\xA1' && value[b + 1] == '\xA1') {
      b += 2;
    } else {
      break;
    }
  }
  for (;;) {
    if (e > b && value[e - 1] == ' ') {
      --e;
    } else if (e - b >= 2 && value[e - 1] == '\xA1' && value[e - 2] == '\xA1') {
      e -= 2;
    } else {
      break;
    }
  }
  return value.substr(b, e - b);
}

// One of the eight whitespace-around-"=" replacements, "x=" -> "=" repeated until "x=" no longer
// occurs: that removes every run of x directly before an "=".
void RemoveBeforeEquals(std::string& s, char x) {
  std::size_t out = 0;
  for (char c : s) {
    if (c == '=') {
      while (out > 0 && s[out - 1] == x) --out;
    }
    s[out++] = c;
  }
  s.resize(out);
}

// "=x" -> "=" repeated: every run of x directly after an "=" goes.
void RemoveAfterEquals(std::string& s, char x) {
  std::size_t out = 0;
  bool afterEquals = false;
  for (char c : s) {
    if (afterEquals && c == x) continue;
    afterEquals = c == '=';
    s[out++] = c;
  }
  s.resize(out);
}

bool HasWhitespaceNextToEquals(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '=') continue;
    if (i > 0 && IsWhitespace(s[i - 1])) return true;
    if (i + 1 < s.size() && IsWhitespace(s[i + 1])) return true;
  }
  return false;
}

// Digits only, at least one; false when not a number or beyond int64 (callers range-check).
bool ParseDigits(std::string_view s, std::int64_t& value) {
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
      value = std::numeric_limits<std::int64_t>::max();  // far beyond any node or position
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

void AppendDecimal(std::string& out, std::size_t n) {
  char digits[24];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (len > 0) out.push_back(digits[--len]);
}

}  // namespace

XmlDocument::XmlDocument() {
  std::uint32_t seed = 0;
  try {
    std::random_device device;
    seed = device();
  } catch (...) {
    seed = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
  }
  m_random.seed(seed);
}

// ---- loading -----------------------------------------------------------------------------------

bool XmlDocument::LoadFromBytes(std::span<const unsigned char> data, bool convertEncoding,
                                bool quoteAware) {
  return Load(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
              convertEncoding, quoteAware);
}

bool XmlDocument::LoadFromBytes(std::string_view data, bool convertEncoding, bool quoteAware) {
  return Load(data, convertEncoding, quoteAware);
}

void XmlDocument::DrawMarker(std::string_view data) {
  // Every "@" + five capitals of the data, as base-26 codes; the draws are checked against them
  // so that the data is scanned once however many draws it takes.
  std::vector<std::uint32_t>& present = m_scratch.markersInData;
  present.clear();
  const char* const begin = data.data();
  const char* const end = begin + data.size();
  for (const char* p = begin; p < end;) {
    const void* hit = std::memchr(p, '@', static_cast<std::size_t>(end - p));
    if (hit == nullptr) break;
    p = static_cast<const char*>(hit) + 1;
    if (end - p < kMarkerLetters) break;
    std::uint32_t code = 0;
    int k = 0;
    for (; k < kMarkerLetters && p[k] >= 'A' && p[k] <= 'Z'; ++k) code = code * 26 + (p[k] - 'A');
    if (k == kMarkerLetters) present.push_back(code);
  }

  std::uniform_int_distribution<int> letter(0, 25);
  m_cdataMarker.assign(1 + kMarkerLetters, '@');
  for (int draw = 0; draw < kMarkerDraws; ++draw) {
    std::uint32_t code = 0;
    for (int k = 0; k < kMarkerLetters; ++k) {
      const int l = letter(m_random);
      m_cdataMarker[1 + k] = static_cast<char>('A' + l);
      code = code * 26 + static_cast<std::uint32_t>(l);
    }
    if (std::find(present.begin(), present.end(), code) == present.end()) return;
  }
  // No free marker: the last draw stays. The placeholders are told apart by their recorded
  // positions, not by searching for the marker, so text that happens to hold it is left alone.
}

// Replaces each CDATA section by marker + "," + n + "." and keeps its content as item n; returns
// the data to cut into pieces.
std::string_view XmlDocument::SubstituteCdata(std::string_view data) {
  std::vector<std::size_t>& starts = m_scratch.placeholderStarts;
  starts.clear();
  std::size_t open = data.find(kCdataOpen);
  if (open == std::string_view::npos) return data;

  DrawMarker(data);
  std::string& out = m_scratch.substituted;
  out.clear();
  out.reserve(data.size());
  std::size_t copied = 0;
  while (open != std::string_view::npos) {
    out.append(data, copied, open - copied);
    const std::size_t contentStart = open + kCdataOpen.size();
    const std::size_t close = data.find(kCdataClose, open + 1);
    // An unterminated section runs to the end of the data: its content still cannot cut pieces.
    const std::size_t contentEnd = close == std::string_view::npos ? data.size() : close;
    m_cdataItems.emplace_back(data.substr(contentStart, contentEnd - contentStart));
    starts.push_back(out.size());
    out += m_cdataMarker;
    out.push_back(',');
    AppendDecimal(out, m_cdataItems.size());
    out.push_back('.');
    copied = close == std::string_view::npos ? data.size() : close + kCdataClose.size();
    open = data.find(kCdataOpen, copied);
  }
  out.append(data, copied, std::string_view::npos);
  return out;
}

bool XmlDocument::ParseTag(std::string_view tagText, OpenElement& element) {
  element.name.clear();
  element.attributes.clear();

  if (tagText.find('=') != std::string_view::npos && HasWhitespaceNextToEquals(tagText)) {
    std::string& tag = m_scratch.tag;
    tag.assign(tagText);
    // The order matters: a pattern that a later replacement creates is not revisited.
    for (char x : {' ', '\t', '\r', '\n'}) RemoveBeforeEquals(tag, x);
    for (char x : {' ', '\t', '\r', '\n'}) RemoveAfterEquals(tag, x);
    tagText = tag;
  }
  // A "/" at the very end is a token of its own, and such a token is ignored.
  if (!tagText.empty() && tagText.back() == '/') tagText.remove_suffix(1);

  bool first = true;
  bool inQuote = false;
  std::size_t tokenStart = 0;
  for (std::size_t i = 0; i <= tagText.size(); ++i) {
    if (i < tagText.size()) {
      const char c = tagText[i];
      if (c == '"') inQuote = !inQuote;
      if (c != ' ' || inQuote) continue;
    }
    const std::string_view token = tagText.substr(tokenStart, i - tokenStart);
    tokenStart = i + 1;
    if (first) {
      element.name.assign(token);
      first = false;
      continue;
    }
    if (token == "/" || IsAllWhitespace(token)) continue;
    const std::size_t equals = token.find('=');
    if (equals == std::string_view::npos) return false;
    auto& attribute = element.attributes.emplace_back();
    attribute.first.assign(token.substr(0, equals));
    for (char c : token.substr(equals + 1)) {
      if (c != '"') attribute.second.push_back(c);
    }
  }
  return true;
}

void XmlDocument::EndElement(std::size_t depth) {
  std::vector<XmlNode>& nodes = m_tree.nodes;
  OpenElement& element = m_scratch.stack[depth - 1];
  const auto number = static_cast<std::int32_t>(nodes.size() + 1);
  if (depth >= 2) m_scratch.stack[depth - 2].children.push_back(number);
  XmlNode& node = nodes.emplace_back();
  node.number = number;
  node.name = std::move(element.name);
  if (!IsAllWhitespace(element.text)) node.text = std::move(element.text);
  node.attributes = std::move(element.attributes);
  node.children = std::move(element.children);
  for (std::int32_t child : node.children)
    nodes[static_cast<std::size_t>(child) - 1].parent = number;
}

bool XmlDocument::Load(std::string_view data, bool convertEncoding, bool quoteAware) {
  Clear();
  const auto fail = [this] {
    Clear();
    return false;
  };

  const std::string encoding = DeclaredEncoding(data);
  if (encoding != "gb2312" && (encoding == "utf-8" || convertEncoding) && !IsAscii(data)) {
    // ASCII is the same in UTF-8 and GBK, so only data with other bytes needs the converter.
    text::Utf8ToGbk(data, m_scratch.converted);
    data = m_scratch.converted;
  }
  data = SubstituteCdata(data);
  const std::vector<std::size_t>& placeholders = m_scratch.placeholderStarts;
  std::size_t nextPlaceholder = 0;

  std::vector<OpenElement>& stack = m_scratch.stack;
  std::size_t depth = 0;  // open elements above the document pseudo element
  const std::size_t size = data.size();
  bool inQuote = false;
  std::size_t pieceStart = 0;
  while (pieceStart <= size) {
    // The piece runs to the next "<" that cuts; with quoteAware, a double quote anywhere in the
    // data (text included) switches cutting off until the next one.
    std::size_t pieceEnd = pieceStart;
    if (quoteAware) {
      while (pieceEnd < size) {
        const char c = data[pieceEnd];
        if (c == '"') {
          inQuote = !inQuote;
        } else if (c == '<' && !inQuote) {
          break;
        }
        ++pieceEnd;
      }
    } else {
      const void* hit = pieceStart < size
                            ? std::memchr(data.data() + pieceStart, '<', size - pieceStart)
                            : nullptr;
      pieceEnd = hit == nullptr
                     ? size
                     : static_cast<std::size_t>(static_cast<const char*>(hit) - data.data());
    }
    const std::string_view piece = data.substr(pieceStart, pieceEnd - pieceStart);
    const std::size_t textOffset = pieceStart;
    pieceStart = pieceEnd + 1;

    if (piece.empty() || piece[0] == '?' || piece[0] == '!' || IsAllWhitespace(piece)) continue;
    const std::size_t g = piece.rfind('>');
    if (g == std::string_view::npos) return fail();

    if (piece[0] == '/') {
      if (piece[g - 1] == '/') return fail();
      if (depth == 0) return fail();
      // The name is the whole piece without whitespace, "/" and ">", so whatever follows the
      // end tag up to the next "<" must be whitespace.
      const std::string& open = stack[depth - 1].name;
      std::size_t matched = 0;
      for (char c : piece) {
        if (IsWhitespace(c) || c == '/' || c == '>') continue;
        if (matched == open.size() || open[matched] != c) return fail();
        ++matched;
      }
      if (matched != open.size()) return fail();
      EndElement(depth);
      --depth;
      continue;
    }

    if (depth == stack.size()) stack.emplace_back();
    OpenElement& element = stack[depth];
    if (!ParseTag(piece.substr(0, g), element)) return fail();

    if (g > 0 && piece[g - 1] == '/') {
      // Self-closing: ends at once; its parent number is filled in when the parent ends.
      const auto number = static_cast<std::int32_t>(m_tree.nodes.size() + 1);
      if (depth >= 1) stack[depth - 1].children.push_back(number);
      XmlNode& node = m_tree.nodes.emplace_back();
      node.number = number;
      node.name = std::move(element.name);
      node.attributes = std::move(element.attributes);
      continue;
    }

    element.children.clear();
    const std::size_t textStart = textOffset + g + 1;
    while (nextPlaceholder < placeholders.size() && placeholders[nextPlaceholder] < textStart) {
      ++nextPlaceholder;
    }
    if (nextPlaceholder < placeholders.size() && placeholders[nextPlaceholder] < pieceEnd) {
      // A CDATA section stands for the element's whole text.
      element.text = m_cdataItems[nextPlaceholder];
    } else {
      element.text.assign(piece.substr(g + 1));
    }
    ++depth;
  }

  // Elements left open are dropped; the root is the last element that ended.
  m_tree.root = static_cast<std::int32_t>(m_tree.nodes.size());
  m_freed.assign(m_tree.nodes.size(), 0);
  return true;
}

void XmlDocument::Clear() {
  m_tree.nodes.clear();
  m_tree.freeList.clear();
  m_tree.root = 0;
  m_freed.clear();
  m_cdataItems.clear();
  m_cdataMarker.clear();
}

// ---- paths -------------------------------------------------------------------------------------

bool XmlDocument::IsLive(std::int64_t number) const {
  return number >= 1 && number <= static_cast<std::int64_t>(m_tree.nodes.size()) &&
         !m_freed[static_cast<std::size_t>(number) - 1];
}

std::int32_t XmlDocument::Resolve(XmlPath path) const {
  if (m_tree.root == 0 || path.empty()) return 0;
  const std::vector<XmlNode>& nodes = m_tree.nodes;
  std::int32_t current = 0;
  bool first = true;
  std::size_t segmentStart = 0;
  for (;;) {
    std::size_t slash = path.find('/', segmentStart);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view segment = path.substr(segmentStart, slash - segmentStart);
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
        if (nodes[static_cast<std::size_t>(m_tree.root) - 1].name != segment) return 0;
        current = m_tree.root;
      } else {
        std::int32_t found = 0;
        for (std::int32_t child : nodes[static_cast<std::size_t>(current) - 1].children) {
          if (nodes[static_cast<std::size_t>(child) - 1].name == segment) {
            found = child;
            break;
          }
        }
        if (found == 0) return 0;
        current = found;
      }
    }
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

// ---- queries -----------------------------------------------------------------------------------

text::Text XmlDocument::GetNodeText(XmlPath path) const {
  const XmlNode* node = Find(path);
  return node == nullptr ? text::Text() : node->text;
}

int XmlDocument::CountChildren(XmlPath path, int* found) const {
  const XmlNode* node = Find(path);
  if (found != nullptr) *found = node != nullptr ? 1 : 0;
  return node == nullptr ? 0 : static_cast<int>(node->children.size());
}

int XmlDocument::GetChildCount(XmlPath path, int& count) const {
  int found = 0;
  count = CountChildren(path, &found);
  return found;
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

// ---- editing -----------------------------------------------------------------------------------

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
  std::vector<std::int32_t> pending{number};
  while (!pending.empty()) {
    const std::int32_t n = pending.back();
    pending.pop_back();
    if (!IsLive(n)) continue;
    m_tree.freeList.push_back(n);
    m_freed[static_cast<std::size_t>(n) - 1] = 1;
    const std::vector<std::int32_t>& children = nodes[static_cast<std::size_t>(n) - 1].children;
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return 1;
}

bool XmlDocument::CreateDocument(std::string_view rootName) {
  std::size_t first = 0;
  while (first < rootName.size() && IsWhitespace(rootName[first])) ++first;
  if (first == rootName.size() || rootName[first] == '@' || rootName[first] == '<') return false;
  Clear();
  XmlNode& root = m_tree.nodes.emplace_back();
  root.name.assign(rootName);
  root.number = 1;
  m_tree.root = 1;
  m_freed.assign(1, 0);
  return true;
}

int XmlDocument::AppendChild(XmlPath path, std::string_view name, std::string_view text) {
  const std::int32_t parent = Resolve(path);
  if (parent == 0) return 0;
  std::int32_t number = 0;
  if (!m_tree.freeList.empty()) {
    number = m_tree.freeList.front();
    m_tree.freeList.erase(m_tree.freeList.begin());
    m_freed[static_cast<std::size_t>(number) - 1] = 0;
  } else {
    number = static_cast<std::int32_t>(m_tree.nodes.size() + 1);
    m_tree.nodes.emplace_back();
    m_freed.push_back(0);
  }
  XmlNode& node = m_tree.nodes[static_cast<std::size_t>(number) - 1];
  node.name.assign(name);
  node.text.assign(text);
  node.attributes.clear();
  node.children.clear();
  node.parent = parent;
  node.number = number;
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
  node->name.assign(name);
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

void XmlDocument::AssignTree(const XmlTree& tree) {
  m_tree = tree;
  m_freed.assign(m_tree.nodes.size(), 0);
  for (std::int32_t n : m_tree.freeList) {
    if (n >= 1 && static_cast<std::size_t>(n) <= m_freed.size()) {
      m_freed[static_cast<std::size_t>(n) - 1] = 1;
    }
  }
}

// ---- writing -----------------------------------------------------------------------------------

text::Text XmlDocument::ToText() const {
  text::Text out;
  if (m_tree.root == 0) return out;
  const std::vector<XmlNode>& nodes = m_tree.nodes;
  if (nodes[static_cast<std::size_t>(m_tree.root) - 1].name.empty()) return out;
  out = "<?xml version=\"1.0\" encoding=\"gb2312\"?>";

  // (node, next child to write); iterative so that deep documents cannot exhaust the stack.
  std::vector<std::pair<std::int32_t, std::size_t>> open{{m_tree.root, 0}};
  const auto writeStart = [&](const XmlNode& node) {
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
  };
  writeStart(nodes[static_cast<std::size_t>(m_tree.root) - 1]);
  while (!open.empty()) {
    auto& [number, next] = open.back();
    const XmlNode& node = nodes[static_cast<std::size_t>(number) - 1];
    if (next < node.children.size()) {
      const std::int32_t child = node.children[next++];
      writeStart(nodes[static_cast<std::size_t>(child) - 1]);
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
