// Loads arbitrary bytes as a marketplace answer, then queries, walks and rewrites the tree.
// The first byte picks the two load flags; the rest is the answer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using marrowfin::api::XmlDocument;
  if (size == 0) return 0;
  const bool convertEncoding = (data[0] & 1) != 0;
  const bool quoteAware = (data[0] & 2) != 0;
  XmlDocument doc;
  const bool loaded = doc.LoadFromBytes(std::span(data + 1, size - 1), convertEncoding, quoteAware);
  bool hasRoot = false;
  const std::string rootName = doc.GetRootNameEx(&hasRoot);
  if (!loaded && hasRoot) std::abort();  // a failed load leaves the document empty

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
    // Read-then-remove, as the workers walk repeated elements.
    for (int i = 0; i < 32 && doc.CountChildren(first) != 0; ++i) {
      doc.GetNodeText(first + "/@1");
      if (doc.RemoveNode(first) != 1) std::abort();
    }
  }
  for (int i = 0; i < 16 && doc.RemoveNode("@1/@1") == 1; ++i) {
  }
  if (doc.RemoveNode("@1") != (hasRoot ? 1 : 0)) std::abort();  // the root stays

  doc.AppendChild("@1", "n", "t<x");
  doc.AppendAttribute("@1/n", "k", "v");
  const std::string written = doc.ToText();
  XmlDocument again;
  again.LoadFromBytes(written, false, quoteAware);
  again.ToText();
  return 0;
}
