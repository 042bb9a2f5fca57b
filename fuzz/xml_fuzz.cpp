// Loads arbitrary bytes as a marketplace answer, then queries, walks and rewrites the tree.
// The first byte picks the two load flags; the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "api/xml_document.h"

namespace {

using marrowfin::api::XmlDocument;
using marrowfin::api::XmlNodeHandle;

// A path must select in a document that remembers earlier paths what it selects in a fresh
// document with the same tree.
void CheckAgainstAFreshDocument(const XmlDocument& doc, const std::string& path) {
  XmlDocument fresh;
  fresh.AssignTree(doc.CloneTree());
  int found = 0;
  int freshFound = 0;
  if (doc.CountChildren(path, &found) != fresh.CountChildren(path, &freshFound) ||
      found != freshFound || doc.GetNodeText(path) != fresh.GetNodeText(path)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool convertEncoding = (data[0] & 1) != 0;
  const bool quoteAware = (data[0] & 2) != 0;
  const std::span<const unsigned char> answer(data + 1, size - 1);
  XmlDocument doc;
  const marrowfin::api::XmlLoadResult loaded =
      doc.LoadFromBytes(answer, convertEncoding, quoteAware);
  if (loaded ? loaded.offset != answer.size() : loaded.offset >= answer.size()) std::abort();
  bool hasRoot = false;
  const std::string rootName = doc.GetRootNameEx(&hasRoot);
  if (!loaded && hasRoot) std::abort();  // a failed load leaves the document empty
  XmlDocument again;
  const marrowfin::api::XmlLoadResult loadedAgain =
      again.LoadFromBytes(answer, convertEncoding, quoteAware);
  if (loadedAgain.status != loaded.status || loadedAgain.offset != loaded.offset) std::abort();

  for (const char* path : {"@1", "@1/@1", "@1/@2/@1", "@#0", "@#1", "@#2/@1", "@1/msg", "@", "@#",
                           "@1//@1", "rsp/Responses/Response/Result/result/toReturn"}) {
    int found = 0;
    const int count = doc.CountChildren(path, &found);
    if (found == 0 && (count != 0 || !doc.GetNodeText(path).empty())) std::abort();
  }

  std::vector<std::string> names;
  if (doc.GetChildNames("@1", names) == 1 && !names.empty()) {
    const std::string first = rootName + "/" + names.front();
    doc.GetNodeText(first);
    std::vector<std::string> attributes;
    doc.GetAttributeNames(first, attributes);
    std::string value;
    if (!attributes.empty()) doc.GetAttribute(first, attributes.front(), value);
    // The same elements through handles, siblings in turn: what read-then-remove must see when
    // the names are plain path segments.
    const auto plain = [](const std::string& name) {
      return !name.empty() && name[0] != '@' && name.find('/') == std::string::npos;
    };
    std::vector<std::string> walked;
    for (XmlNodeHandle node = doc.Root().Child(names.front());
         walked.size() < 32 && node.ChildCount() != 0; node = node.NextSibling(names.front())) {
      if (node.Name() != names.front()) std::abort();
      walked.emplace_back(node.FirstChild().Text());
    }
    const bool compareWalks = plain(rootName) && plain(names.front());
    // Read-then-remove, as the workers walk repeated elements.
    std::size_t removals = 0;
    for (; removals < 32 && doc.CountChildren(first) != 0; ++removals) {
      const std::string text = doc.GetNodeText(first + "/@1");
      if (compareWalks && (removals >= walked.size() || walked[removals] != text)) std::abort();
      const XmlNodeHandle removed = doc.Select(first);
      if (doc.RemoveNode(first) != 1 || removed.Valid()) std::abort();
      CheckAgainstAFreshDocument(doc, first + "/@1");
      CheckAgainstAFreshDocument(doc, "@1/@2");
    }
    if (compareWalks && removals != walked.size()) std::abort();
  }
  for (int i = 0; i < 16 && doc.RemoveNode("@1/@1") == 1; ++i) {
    CheckAgainstAFreshDocument(doc, "@1/@1/@1");
  }
  if (doc.RemoveNode("@1") != (hasRoot ? 1 : 0)) std::abort();  // the root stays

  doc.AppendChild("@1", "n", "t<x");
  doc.AppendAttribute("@1/n", "k", "v");
  const std::string written = doc.ToText();
  again.LoadFromBytes(written, false, quoteAware);
  again.ToText();
  return 0;
}
