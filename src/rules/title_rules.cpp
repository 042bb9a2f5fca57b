#include "rules/title_rules.h"

#include <optional>
#include <utility>

#include "text/text.h"

namespace marrowfin::rules {
namespace {

using text::Text;

// Bytes 0x81..0xFE start a two-byte character of code page 936.
std::size_t CharacterWidth(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  return byte >= 0x81 && byte <= 0xFE && at + 1 < text.size() ? 2 : 1;
}

// The longest start of text that fits in limit bytes without splitting a two-byte character.
std::string_view CutAtCharacter(std::string_view text, std::size_t limit) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t width = CharacterWidth(text, end);
    if (end + width > limit) break;
    end += width;
  }
  return text.substr(0, end);
}

}  // namespace

Text CleanTitle(std::string_view subject) {
  Text title = text::ReplaceAll(subject, "&amp;", " ");
  title = text::ReplaceAll(title, "amp;", "");
  title = text::ReplaceAll(title, "&apos;", "'");
  for (const char* bad : {"*", "|", "<", ">", "?"}) title = text::ReplaceAll(title, bad, " ");
  return title;
}

bool TitleRules::IsDefault() const {
  return replacements.empty() && prefix.empty() && suffix.empty() && !cutToLimit;
}

Text ApplyTitleRules(const TitleRules& rules, std::string_view cleanedTitle, bool* outgrew) {
  if (rules.IsDefault()) return Text(cleanedTitle);
  Text body(cleanedTitle);
  for (const TitleReplacement& replacement : rules.replacements) {
    std::optional<Text> replaced =
        text::ReplaceAllWithin(body, replacement.find, replacement.replace, kMaxRuledTitleBytes);
    if (!replaced) {
      if (outgrew != nullptr) *outgrew = true;
      break;
    }
    body = std::move(*replaced);
  }
  const std::size_t frame = rules.prefix.size() + rules.suffix.size();
  if (rules.cutToLimit) {
    const std::size_t room = frame < kTaobaoTitleLimit ? kTaobaoTitleLimit - frame : 0;
    body = Text(CutAtCharacter(body, room));
  }
  // The cleaning only ever shortens a text, so the cut result stays within the limit.
  return CleanTitle(rules.prefix + body + rules.suffix);
}

TitleRules TitleRulesFromSettings(const settings::TitleSettings& stored) {
  return {stored.replacements, stored.prefix, stored.suffix, stored.cutToLimit};
}

}  // namespace marrowfin::rules
