#pragma once
// PackageKind: which package a run writes. Everything that depends on the kind (fields, picture
// extension, header, record, writer, the names the settings and the command line give it) is in
// package_format.h; this header names the kind alone, for those that only choose it.

namespace marrowfin::package {

/// Which package a run writes.
enum class PackageKind {
  /// The Taobao Assistant 5.x package (GBK CSV); the default.
  kTaobaoAssistant,
  /// The Alibaba Business Assistant package (UTF-16LE, tab-separated).
  kBusinessAssistant,
};

}  // namespace marrowfin::package
