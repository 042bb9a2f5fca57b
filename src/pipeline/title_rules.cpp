#include "pipeline/title_rules.h"

#include "pipeline/offer_extract.h"
#include "text/text.h"

namespace marrowfin::pipeline {
namespace {

using text::Text;

constexpr std::string_view kRuleSeparator = "||";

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

bool TitleRules::IsDefault() const {
  return replacements.empty() && prefix.empty() && suffix.empty() && !cutToLimit;
}

Text ApplyTitleRules(const TitleRules& rules, std::string_view cleanedTitle) {
  if (rules.IsDefault()) return Text(cleanedTitle);
  Text body(cleanedTitle);
  for (const TitleReplacement& replacement : rules.replacements)
    body = text::ReplaceAll(body, replacement.find, replacement.replace);
  const std::size_t frame = rules.prefix.size() + rules.suffix.size();
  if (rules.cutToLimit) {
    const std::size_t room = frame < kTaobaoTitleLimit ? kTaobaoTitleLimit - frame : 0;
    body = Text(CutAtCharacter(body, room));
  }
  // The cleaning only ever shortens a text, so the cut result stays within the limit.
  return CleanTitle(rules.prefix + body + rules.suffix);
}

std::vector<TitleReplacement> ParseTitleReplacements(std::string_view fileText,
                                                     std::vector<int>& badLines) {
  std::vector<TitleReplacement> replacements;
  int lineNumber = 0;
  for (Text line : text::Split(fileText, "\n")) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // Found by characters: the second byte of a character may be "|".
    const int position = text::Find(line, kRuleSeparator);
    if (position <= 1) {
      badLines.push_back(lineNumber);
      continue;
    }
    const auto separator = static_cast<std::size_t>(position - 1);
    replacements.push_back(
        {line.substr(0, separator), line.substr(separator + kRuleSeparator.size())});
  }
  return replacements;
}

Text FormatTitleReplacements(const std::vector<TitleReplacement>& replacements) {
  Text fileText;
  for (const TitleReplacement& replacement : replacements)
    fileText += replacement.find + Text(kRuleSeparator) + replacement.replace + "\r\n";
  return fileText;
}

std::filesystem::path TitleRulesPath(const std::filesystem::path& programFolder) {
  return programFolder / "options" / "title-rules.txt";
}

}  // namespace marrowfin::pipeline
