#include "pipeline/stages/description.h"

#include <cstddef>
#include <string>

#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

// The longest name a file system gives a single folder, in bytes of its name on disk (UTF-8).
constexpr std::size_t kMaxFileNameBytes = 255;

// The longest start of name, in whole characters, whose UTF-8 form fits kMaxFileNameBytes.
text::Text FitFileName(const text::Text& name) {
  if (text::GbkToUtf8(name).size() <= kMaxFileNameBytes) return name;
  std::size_t end = 0;
  std::size_t bytesOnDisk = 0;
  while (end < name.size()) {
    const std::size_t length = text::CharacterLength(name, end);
    const std::size_t characterBytes =
        static_cast<unsigned char>(name[end]) < 0x80
            ? 1
            : text::GbkToUtf8(std::string_view(name).substr(end, length)).size();
    if (bytesOnDisk + characterBytes > kMaxFileNameBytes) break;
    bytesOnDisk += characterBytes;
    end += length;
  }
  text::Text fitted = name.substr(0, end);
  // A malformed pair may convert differently inside the name than alone: the whole name decides.
  while (!fitted.empty() && text::GbkToUtf8(fitted).size() > kMaxFileNameBytes) {
    std::size_t last = 0;
    for (std::size_t at = 0; at < fitted.size(); at += text::CharacterLength(fitted, at)) {
      last = at;
    }
    fitted.resize(last);
  }
  return fitted;
}

}  // namespace

text::Text CleanDescription(std::string_view details) {
  // The order matters: "&quot;" gives two quotes first, and the last step doubles every quote,
  // so an escaped quote of the answer ends up as four.
  text::Text out = text::ReplaceAll(details, "&quot;", "\"\"");
  out = text::ReplaceAll(out, ",", GBK("，"));
  out = text::ReplaceAll(out, "&lt;", "<");
  out = text::ReplaceAll(out, "&gt;", ">");
  out = text::ReplaceAll(out, "&amp;nbsp;", " ");
  out = text::ReplaceAll(out, "&amp;ldquo;", GBK("“"));
  out = text::ReplaceAll(out, "&amp;rdquo;", GBK("”"));
  out = text::ReplaceAll(out, "&amp;hellip;", GBK("…"));
  out = text::ReplaceAll(out, "&amp;mdash;", GBK("—"));
  out = text::ReplaceAll(out, "\r\n", "");
  out = text::ReplaceAll(out, "\n", "");
  return text::ReplaceAll(out, "\"", "\"\"");
}

text::Text DescriptionFolderName(std::string_view title) {
  text::Text name(title);
  for (std::string_view removed : {"/", "\\", ".", "%", " ", ":"}) {
    name = text::ReplaceAll(name, removed, "");
  }
  // The name goes into the description's picture addresses, inside a quoted attribute: a quote
  // would end the attribute, a line break or a tab would split it. No second byte of a GBK
  // character is one of these.
  std::erase_if(name, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '"' || byte < 0x20 || byte == 0x7F;
  });
  // A longer name could not be created, and the item's pictures would be lost with it.
  return FitFileName(name);
}

}  // namespace marrowfin::pipeline
