/*
 * Turns names that may hold HTML character references into display text. The GBK name becomes a
 * QString, then each "&…;" of at most ten characters is replaced by its character when it is one
 * of six named references or a valid numeric one. Anything else stays as written.
 */
#include "app/shown_name.h"

#include <array>

#include "app/qt_text.h"

namespace marrowfin::app {
namespace {

struct NamedReference {
  QStringView name;
  char16_t character;
};
// The only named references recognised; any other name is left undecoded.
constexpr std::array<NamedReference, 6> kNamed = {{
    {u"amp", u'&'},
    {u"lt", u'<'},
    {u"gt", u'>'},
    {u"quot", u'"'},
    {u"apos", u'\''},
    {u"nbsp", u'\u00A0'},
}};

// The characters of the reference's name (between "&" and ";"); empty when it is none we know.
QString Decoded(QStringView name) {
  for (const NamedReference& named : kNamed)
    if (name == named.name) return QString(QChar(named.character));
  // A numeric reference needs "#" and at least one more character.
  if (name.size() < 2 || name[0] != u'#') return {};
  const bool hex = name[1] == u'x' || name[1] == u'X';
  bool ok = false;
  const uint codePoint = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
  // Zero, values beyond U+10FFFF and surrogate code points are rejected, and the text is kept as
  // written.
  if (!ok || codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint < 0xE000))
    return {};
  const char32_t character = codePoint;
  return QString::fromUcs4(&character, 1);
}

}  // namespace

QString ShownName(std::string_view gbkName) { return DecodedReferences(Qs(gbkName)); }

QString DecodedReferences(const QString& text) {
  // Text with no "&" is returned unchanged, without copying.
  if (!text.contains(QLatin1Char('&'))) return text;
  QString shown;
  shown.reserve(text.size());
  for (qsizetype at = 0; at < text.size();) {
    const qsizetype end = text.indexOf(QLatin1Char(';'), at + 1);
    // Longest reference: "&#x10FFFF;" and "&nbsp;" fit in ten characters.
    if (text[at] == u'&' && end != -1 && end - at <= 10) {
      const QString character = Decoded(QStringView(text).mid(at + 1, end - at - 1));
      if (!character.isEmpty()) {
        shown += character;
        at = end + 1;
        continue;
      }
    }
    // An "&" that starts no known reference is copied and scanning resumes right after it.
    shown += text[at++];
  }
  return shown;
}

}  // namespace marrowfin::app
