#include "pipeline/save_target.h"

namespace marrowfin::pipeline {

SaveTarget SaveTarget::FromPath(std::string_view packagePath) {
  SaveTarget target;
  target.packagePath = text::Text(packagePath);
  // Neither "/" nor "." can be the second byte of a GBK character, so byte searches are safe.
  const std::size_t slash = packagePath.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  target.saveFolder = text::Text(packagePath.substr(0, nameStart));
  const std::string_view fileName = packagePath.substr(nameStart);
  target.baseName = text::Text(fileName.substr(0, fileName.find('.')));
  target.pictureFolder = target.saveFolder + target.baseName;
  return target;
}

}  // namespace marrowfin::pipeline
