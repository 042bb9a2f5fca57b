#include "pipeline/description.h"

#include "text/gbk.h"

namespace marrowfin::pipeline {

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

}  // namespace marrowfin::pipeline
