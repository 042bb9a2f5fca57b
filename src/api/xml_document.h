#pragma once
// The reader of the marketplace's XML answers: a small tree of elements with text paths.
//
// This is deliberately not a general XML parser. Loading cuts the data into pieces at "<" (and,
// when asked, not inside double-quoted stretches), takes each piece's LAST ">" as the end of its
// tag, stands in for CDATA sections with placeholders, decodes no entities and numbers the nodes
// in the order their elements end. The download workers' paths and their read-then-remove way of
// walking repeated elements rely on exactly these rules.
//
// Paths (XmlPath) are texts of segments joined by "/": a name selects the first child element of
// that name ("the root of that name" as first segment), "@n" the n-th child ("@1" as first
// segment: the root whatever its name), "@#N" node number N anywhere ("@#0": the root).
//
// Node handles (XmlNodeHandle) reach the same elements without paths: a handle is a document and
// a node number, and steps to a child or sibling by name and reads a name or text as a view.
//
// Usage, as a download worker reads an answer:
//   XmlDocument document;                      // one per worker, reused for every answer
//   const XmlLoadResult loaded = document.LoadFromBytes(answer, true, true);
//   if (!loaded) ... loaded.status tells why, loaded.offset where, loaded.Description() both ...
//   ... document.GetNodeText(".../subject") ...
//   const XmlNodeHandle offer = document.Select(".../toReturn");
//   for (XmlNodeHandle sku = offer.Child("skuArray"); sku.ChildCount() != 0;) {
//     ... sku.Child("value").Text() ...
//     const XmlNodeHandle next = sku.NextSibling("skuArray");
//     document.RemoveNode(sku);                 // the repeated elements are walked out
//     sku = next;
//   }
//
// Thread safety and ownership: a document belongs to one thread at a time, queries and handles
// included (a path query remembers the nodes its path went through so that the next path that
// shares its first segments starts from there). Documents share no state that changes (each one
// draws its CDATA markers from its own generator; the conversion table that the first load
// fills is only read afterwards), so several workers may use their own documents at once. Path
// queries hand out copies. Handles, and the names and texts they give as views, point into the
// document: they stay valid until the document is loaded, cleared, edited (removing nodes
// aside), given another tree, moved from or destroyed; a handle whose element has been removed
// reads as an empty handle. Loading reuses the buffers of the document's earlier loads; a copy
// of a document copies its tree, not those buffers; handles on the original stay on it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text.h"

namespace marrowfin::api {

/// A path into a document, e.g. "rsp/Responses/Response/Result/result/toReturn/subject".
using XmlPath = std::string_view;

struct XmlNode {
  text::Text name;
  /// The text after the start tag up to the next "<" (or the CDATA section it holds).
  text::Text text;
  /// In source order; duplicates stay.
  std::vector<std::pair<text::Text, text::Text>> attributes;
  /// Node numbers of the child elements in document order.
  std::vector<std::int32_t> children;
  /// 0 for the root (and for elements whose parent never ended).
  std::int32_t parent = 0;
  std::int32_t number = 0;
};

/// The node tree of a document: what CloneTree hands out and AssignTree takes.
struct XmlTree {
  /// Node number N is nodes[N - 1]; removed nodes keep their place.
  std::vector<XmlNode> nodes;
  /// Numbers of removed nodes, oldest first; appending reuses them in that order.
  std::vector<std::int32_t> freeList;
  /// 0: empty document.
  std::int32_t root = 0;
};

/// Why a load stopped.
enum class XmlLoadStatus {
  kOk,
  /// A piece that is not skipped has no ">".
  kTagWithoutEnd,
  /// An end tag has "/" right before its ">".
  kEndTagClosedBySlash,
  /// An end tag comes when no element is open.
  kEndTagWithoutOpenElement,
  /// An end tag's name (with whatever follows it up to the next "<") differs from the innermost
  /// open element's.
  kEndTagMismatch,
  /// A token of a tag after the name is not blank, not "/" and has no "=".
  kAttributeWithoutEquals,
};

/// The outcome of a load; true when the document was read.
struct XmlLoadResult {
  XmlLoadStatus status = XmlLoadStatus::kOk;
  /// Failure: the byte position, in the data as passed to the load, of the "<" that starts the
  /// piece where loading stopped (0 for text before the first "<"). Success: the data's size.
  std::size_t offset = 0;

  explicit operator bool() const { return status == XmlLoadStatus::kOk; }
  /// What went wrong and where, in English for people, e.g. "an end tag that does not match the
  /// open element, at byte 42"; "read to the end, N bytes" for a successful load.
  std::string Description() const;
};

class XmlDocument;

/// An element of a document, or nothing (an empty handle): cheap to copy, as it is only the
/// document, the node number and a hint. Whatever an empty handle is asked gives an empty handle,
/// an empty text or 0. See the header's first paragraphs for how long a handle stays valid.
class XmlNodeHandle {
 public:
  /// An empty handle.
  XmlNodeHandle() = default;

  /// Whether the handle stands for an element of its document (false once it is removed).
  bool Valid() const;
  explicit operator bool() const { return Valid(); }
  /// The element's name; empty for an empty handle.
  std::string_view Name() const;
  /// The element's text, as a path query gives it; empty for an empty handle.
  std::string_view Text() const;
  /// The number of child elements; 0 for an empty handle.
  int ChildCount() const;
  /// The first child element with that name (compared byte for byte); empty when there is none.
  XmlNodeHandle Child(std::string_view name) const;
  /// The first child element; empty when there is none.
  XmlNodeHandle FirstChild() const;
  /// The next element under the same parent; empty after the last one and for the root.
  XmlNodeHandle NextSibling() const;
  /// The next element under the same parent with that name; empty when there is none.
  XmlNodeHandle NextSibling(std::string_view name) const;
  /// The node number, as "@#N" selects it; 0 for an empty handle.
  std::int32_t Number() const { return m_number; }

  /// The same element of the same document (two empty handles are equal).
  bool operator==(const XmlNodeHandle& other) const {
    return m_document == other.m_document && m_number == other.m_number;
  }

 private:
  friend class XmlDocument;
  static constexpr std::uint32_t kNoSlot = ~std::uint32_t{0};

  XmlNodeHandle(const XmlDocument* document, std::int32_t number, std::uint32_t slot = kNoSlot)
      : m_document(document), m_number(number), m_slot(slot) {}
  XmlNodeHandle NextSiblingWhere(std::string_view name, bool anyName) const;

  const XmlDocument* m_document = nullptr;
  std::int32_t m_number = 0;
  // Where the number stood among its parent's children when the handle was made, so that
  // stepping through siblings does not look for it from the first one; checked before use.
  std::uint32_t m_slot = kNoSlot;
};

class XmlDocument {
 public:
  // ---- what the download workers use ---------------------------------------------------------

  /// Clears the document and reads data into it; the result is true when it was read and, when
  /// not, tells why and where loading stopped (a piece without ">", a mismatched or stray end
  /// tag, "/>" closing an end tag, an attribute without "="); on failure the document is left
  /// empty. convertEncoding: data declared as anything but "gb2312" or "utf-8" (or not declared)
  /// is taken as UTF-8 and converted to GBK; quoteAware: "<" inside double quotes does not cut.
  XmlLoadResult LoadFromBytes(std::span<const unsigned char> data, bool convertEncoding = true,
                              bool quoteAware = true);
  /// The same for bytes held in a string.
  XmlLoadResult LoadFromBytes(std::string_view data, bool convertEncoding = true,
                              bool quoteAware = true);
  /// The text of the node the path finds; empty when it finds nothing.
  text::Text GetNodeText(XmlPath path) const;
  /// The number of child elements of the node the path finds, 0 when it finds nothing; *found
  /// (when given) is set to 1 when found, else 0.
  int CountChildren(XmlPath path, int* found = nullptr) const;
  /// Removes the node the path finds with all its descendants (the root is never removed); 1
  /// when the path found a node (the root included), else 0.
  int RemoveNode(XmlPath path);
  /// The same for the element of a handle on this document; 0 for an empty handle or one on
  /// another document.
  int RemoveNode(XmlNodeHandle node);
  /// The element the path finds; an empty handle when it finds nothing.
  XmlNodeHandle Select(XmlPath path) const;
  /// The root element; an empty handle for an empty document.
  XmlNodeHandle Root() const;
  /// Fills names (emptied first) with the names of the node's child elements in order; 1 when
  /// the path found a node, else 0 (and names stays empty).
  int GetChildNames(XmlPath path, std::vector<text::Text>& names) const;
  /// Empties everything: nodes, free list, CDATA store and marker.
  void Clear();

  /// The CDATA sections of the last load, section 1 first.
  const std::vector<text::Text>& CdataItems() const { return m_cdataItems; }
  /// The marker of the last load's CDATA placeholders ("@" and five capitals); empty when the
  /// data held no CDATA section.
  const text::Text& CdataMarker() const { return m_cdataMarker; }

  // ---- editing, writing and the remaining queries (xml_document_edit.cpp) ----------------------

  /// Clears the document and makes a root element of that name; false, and nothing changes,
  /// when the name's first byte after spaces, tabs, CR and LF is "@", "<" or missing.
  bool CreateDocument(std::string_view rootName);
  /// The document as GBK XML text with a "gb2312" declaration; empty when there is no root or
  /// the root's name is empty.
  text::Text ToText() const;
  /// ToText() as bytes.
  text::Bytes ToBytes() const;
  /// Sets name to the root's name; false (name emptied) for an empty document.
  bool GetRootName(text::Text& name) const;
  /// The root's name, empty for an empty document; *ok (when given) tells which.
  text::Text GetRootNameEx(bool* ok = nullptr) const;
  /// Like CountChildren with the count as out argument (0 when not found); 1 found, else 0.
  int GetChildCount(XmlPath path, int& count) const;
  /// Fills names (emptied first) with the node's attribute names in order; 1 found, else 0.
  int GetAttributeNames(XmlPath path, std::vector<text::Text>& names) const;
  /// Sets value to the value of the node's first attribute of that name; 1 only when both the
  /// node and the attribute exist, else 0 (and value is emptied).
  int GetAttribute(XmlPath path, std::string_view attrName, text::Text& value) const;
  /// The number of attributes of the node, 0 when not found; *found as for CountChildren.
  int CountAttributes(XmlPath path, int* found = nullptr) const;
  /// Adds a child element at the end of the node's children (reusing the oldest removed node
  /// number first); 1 when the node was found, else 0.
  int AppendChild(XmlPath path, std::string_view name, std::string_view text);
  /// Adds an attribute at the end of the node's attributes; 1 when the node was found, else 0.
  int AppendAttribute(XmlPath path, std::string_view name, std::string_view value);
  /// Removes the node's first attribute of that name; 1 when one was removed, else 0.
  int RemoveAttribute(XmlPath path, std::string_view attrName);
  /// Replaces the node's name; 1 when the node was found, else 0.
  int SetNodeName(XmlPath path, std::string_view name);
  /// Replaces the node's text; 1 when the node was found, else 0.
  int SetNodeText(XmlPath path, std::string_view text);
  /// Renames the node's first attribute of that name (a missing one is not added); 1 when
  /// renamed, else 0.
  int RenameAttribute(XmlPath path, std::string_view attrName, std::string_view newName);
  /// Sets the value of the node's first attribute of that name (a missing one is not added); 1
  /// when set, else 0.
  int SetAttribute(XmlPath path, std::string_view attrName, std::string_view value);
  /// A copy of the tree.
  XmlTree CloneTree() const;
  /// Replaces the tree by a copy of another, which must be a tree as CloneTree gives one (the
  /// CDATA store and marker stay).
  void AssignTree(const XmlTree& tree);

 private:
  friend class XmlNodeHandle;
  class Loader;        // xml_document_load.cpp
  struct LoadBuffers;  // xml_document_load.cpp

  struct LoadBuffersDeleter {
    void operator()(LoadBuffers* buffers) const;
  };
  // Owns the buffers that loads reuse, made on first use; a copy of a document starts without.
  class LoadBuffersSlot {
   public:
    LoadBuffersSlot() = default;
    LoadBuffersSlot(const LoadBuffersSlot&) noexcept {}
    LoadBuffersSlot& operator=(const LoadBuffersSlot&) noexcept { return *this; }
    LoadBuffers& Get();

   private:
    std::unique_ptr<LoadBuffers, LoadBuffersDeleter> m_buffers;
  };

  // Where a text of the tree lies: length bytes at at in the loaded data, or, with kAddedText
  // set in at, in the texts added since: names rebuilt from a tag, attribute values without
  // their quotes, CDATA sections and whatever the editing operations set.
  struct TextSpan {
    std::uint64_t at = 0;
    std::uint64_t length = 0;
  };
  static constexpr std::uint64_t kAddedText = std::uint64_t{1} << 63;

  struct Attribute {
    TextSpan name;
    TextSpan value;
  };

  // The stretch of m_childNumbers or m_attributes that belongs to one node: count entries from
  // first, in room reserved places, so that appending moves the stretch only when it is full.
  struct Range {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t room = 0;
  };

  // A node of the tree as the document keeps it (XmlNode is what it hands out).
  struct Node {
    TextSpan name;
    TextSpan text;
    Range children;
    Range attributes;
    std::int32_t parent = 0;  // 0 for the root and for elements whose parent never ended
  };

  // The nodes that the segments of the last resolved path selected: a path that shares its
  // first segments starts after them. The workers' paths differ in their last segment or two, so
  // that skips the walk from the root past long runs of siblings. An entry stays only while the
  // segment would select the same node again: RemoveNode drops the entries that a removal
  // changes; loads, renames and replacing the tree drop all.
  struct ResolvedPath {
    // Longer paths, and deeper ones, are remembered up to these limits.
    static constexpr std::size_t kMaxBytes = 240;
    static constexpr std::size_t kMaxSegments = 32;
    std::array<char, kMaxBytes> path{};  // the first bytes of the last path resolved
    std::size_t pathSize = 0;
    std::size_t segments = 0;                        // segments remembered
    std::array<std::size_t, kMaxSegments> ends{};    // where each segment ends in path
    std::array<std::int32_t, kMaxSegments> nodes{};  // the node each segment selected
    void Forget() { segments = 0; }
  };

  std::string_view View(TextSpan span) const {
    const std::string& store = (span.at & kAddedText) != 0 ? m_addedText : m_loadedText;
    return std::string_view(store.data() + (span.at & ~kAddedText), span.length);
  }
  TextSpan AddText(std::string_view text);
  Node& NodeAt(std::int32_t number) { return m_nodes[static_cast<std::size_t>(number) - 1]; }
  const Node& NodeAt(std::int32_t number) const {
    return m_nodes[static_cast<std::size_t>(number) - 1];
  }
  std::int32_t Resolve(XmlPath path) const;
  bool NameIs(const Node& node, std::string_view name) const;
  const std::int32_t* FirstNamed(const std::int32_t* child, const std::int32_t* end,
                                 std::string_view name) const;
  std::int32_t FirstChildNamed(const Node& parent, std::string_view name) const;
  std::int32_t NewNode();
  void SetName(std::int32_t number, std::string_view name);
  bool IsLive(std::int64_t number) const;
  void DetachChild(Range& children, std::int32_t number);
  void FreeSubtree(std::int32_t number);
  int RemoveNumber(std::int32_t number);
  const Node* Find(XmlPath path) const;
  Node* Find(XmlPath path);

  // Node number N is m_nodes[N - 1]; removed nodes keep their place.
  std::vector<Node> m_nodes;
  // Per node, two words: the length and first bytes of its name, for the path walk.
  std::vector<std::uint64_t> m_nameKeys;
  std::vector<char> m_onFreeList;        // per node
  std::vector<std::int32_t> m_freeList;  // oldest first
  std::int32_t m_root = 0;               // 0: empty document
  std::vector<std::int32_t> m_childNumbers;
  std::vector<Attribute> m_attributes;
  std::string m_loadedText;  // the data of the last load, converted, CDATA sections replaced
  std::string m_addedText;
  std::vector<text::Text> m_cdataItems;
  text::Text m_cdataMarker;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> m_removalStack;  // FreeSubtree's
  mutable ResolvedPath m_lastResolved;
  LoadBuffersSlot m_loadBuffers;
};

}  // namespace marrowfin::api
