#pragma once
// The name of a list row as the user sees and copies it. Listing pages write names with HTML
// character references ("&amp;", "&lt;新品&gt;", "&#39;"), and the list keeps those bytes (the list
// file and the package read them as they are); on screen and on the clipboard they are the
// characters they stand for, in the list and in the activity log alike.
//
// Thread safety: pure function, any thread.

#include <QString>
#include <string_view>

namespace marrowfin::app {

/// The GBK name with the named references amp, lt, gt, quot, apos and nbsp and the numeric ones
/// ("&#39;", "&#x4E2D;") decoded once; a reference that is none of these, or names no character,
/// stays as it is.
QString ShownName(std::string_view gbkName);

/// The text with its references decoded as ShownName decodes a name's; the text itself when it
/// has none.
QString DecodedReferences(const QString& text);

}  // namespace marrowfin::app
