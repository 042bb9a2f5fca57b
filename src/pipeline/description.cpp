#include "pipeline/description.h"

#include "pipeline/run_context.h"
#include "text/gbk.h"
#include "ui/ui_services.h"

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

bool ProcessDescriptionPictures(WorkerContext& worker, OfferRecord& record) {
  (void)record;
  // Downloading the description's pictures is not built yet; until it is, the description
  // keeps its remote addresses whatever the check box says.
  (void)worker.run.ui().DownloadDescriptionPicturesChecked();
  return !worker.run.gate().stopped();
}

}  // namespace marrowfin::pipeline
