#include "pipeline/save_target.h"

#include "text/gbk.h"

namespace marrowfin::pipeline {

SaveTarget SaveTarget::FromPath(std::string_view packagePath) {
  SaveTarget target;
  target.packagePath = text::Text(packagePath);
  // Neither "/" nor "." can be the second byte of a GBK character, so byte searches are safe.
  const std::size_t slash = packagePath.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  target.saveFolder = text::Text(packagePath.substr(0, nameStart));
  const std::string_view fileName = packagePath.substr(nameStart);
  // Without a "." in the file name there is no base name: the picture folder would otherwise be
  // the package's own path.
  const std::size_t dot = fileName.find('.');
  if (dot != std::string_view::npos) target.baseName = text::Text(fileName.substr(0, dot));
  target.pictureFolder = target.saveFolder + target.baseName;
  return target;
}

SaveTarget SaveTarget::FromUtf8Path(std::string_view utf8Path) {
  SaveTarget target = FromPath(text::Utf8ToGbk(utf8Path));
  target.fitsGbk = text::GbkToUtf8(target.packagePath) == utf8Path;
  return target;
}

SaveTarget SaveTarget::WithDefaultExtension() const {
  if (packagePath.empty() || packagePath.find('.') != text::Text::npos) return *this;
  SaveTarget completed = FromPath(packagePath + ".csv");
  completed.fitsGbk = fitsGbk;
  return completed;
}

}  // namespace marrowfin::pipeline
