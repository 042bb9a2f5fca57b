#pragma once
// The bridge between the engine's GBK texts and Qt's strings. The system's own captions are
// written in the source as GBK("...") literals and converted here for display.
//
// Thread safety: pure functions, any thread.

#include <QList>
#include <QString>
#include <string>
#include <string_view>

#include "text/gbk.h"
#include "text/text.h"

namespace marrowfin::app {

/// The QString of a GBK text.
inline QString Qs(std::string_view gbk) { return QString::fromStdU16String(text::GbkToUtf16(gbk)); }

/// The GBK text of a QString (characters GBK cannot hold become "?").
inline text::Text ToGbk(const QString& string) { return text::Utf16ToGbk(string.toStdU16String()); }

/// The first character of string that GBK cannot carry, as "U+1F600" (a message in GBK could
/// not show it); empty when GBK carries them all.
inline std::string FirstCharacterNotInGbk(const QString& string) {
  for (const char32_t codePoint : string.toUcs4()) {
    const QString character = QString::fromUcs4(&codePoint, 1);
    if (Qs(ToGbk(character)) != character)
      return "U+" + QString::number(codePoint, 16)
                        .toUpper()
                        .rightJustified(4, QLatin1Char('0'))
                        .toStdString();
  }
  return {};
}

}  // namespace marrowfin::app

/// A caption of the system (UTF-8 literal in the source) as a QString, by way of its GBK text.
#define QGBK(literal) ::marrowfin::app::Qs(GBK(literal))
