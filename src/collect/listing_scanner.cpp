#include "collect/listing_scanner.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "collect/address.h"
#include "text/gbk.h"

namespace marrowfin::collect {
namespace {

// In the patterns "\n" and "\t" are one line feed and one tab: the pages are matched with their
// own line breaks and indentation.
constexpr std::array<LayoutPatterns, kPageLayoutCount> kLayouts{{
    // The link holds the offer id between "offer/" and ".html" and is the row's address.
    {PageLayout::kOrdinary, "普通",
     "<div class=\"image\">\n\t<a href=\"(.*?)\" title=\"(.*?)\" target=\"_blank\">\n\t\t<",
     "\">&yen;</span>\n        \t<em>(.*?)</em>", 1, "offer/", ".html", 2, AddressKind::kIdGroup},
    {PageLayout::kWangpu, "旺铺",
     "<a class=\"item-name\" href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
     "<span class=\"c-price\">(.*?)</span>", 1, nullptr, nullptr, 2, AddressKind::kTaobaoItem},
    {PageLayout::kShopStreet, "店铺街",
     "<a title=\"(.*?)\"  href=\".*?id=(.*?)\" target=\"_blank\">", "<strong>(.*?) 元</strong>", 2,
     nullptr, nullptr, 1, AddressKind::kTaobaoItem},
    // The id group runs on to the next attribute quote; the id is what stands before its first
    // "&", and a group without "&" gives none.
    {PageLayout::kNewTmall, "新天猫",
     "<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
     "<span class=\"c-price\">(.*?)</span>", 1, "", "&", 2, AddressKind::kTaobaoItem},
}};

// Groups 0 to kMaxLayoutGroups of one match; a group that took no part is empty.
struct Match {
  std::array<std::string_view, kMaxLayoutGroups + 1> groups;
};

char FoldByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters lower-cased, as the patterns' caseless matching folds them; other bytes as
// they are.
std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldByte(c);
  return folded;
}

// Position of the first occurrence of foldedNeedle (not empty, already folded) at or after from,
// ASCII letters compared without regard to case; npos when there is none.
std::size_t FindFolded(std::string_view subject, std::string_view foldedNeedle, std::size_t from) {
  if (subject.size() < foldedNeedle.size()) return std::string_view::npos;
  const std::size_t last = subject.size() - foldedNeedle.size();
  const char first = foldedNeedle.front();
  const char firstUpper =
      first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  for (std::size_t i = from; i <= last; ++i) {
    if (first == firstUpper) {
      const void* hit = std::memchr(subject.data() + i, first, last - i + 1);
      if (hit == nullptr) return std::string_view::npos;
      i = static_cast<std::size_t>(static_cast<const char*>(hit) - subject.data());
    } else {
      while (i <= last && subject[i] != first && subject[i] != firstUpper) ++i;
      if (i > last) return std::string_view::npos;
    }
    std::size_t k = 1;
    while (k < foldedNeedle.size() && FoldByte(subject[i + k]) == foldedNeedle[k]) ++k;
    if (k == foldedNeedle.size()) return i;
  }
  return std::string_view::npos;
}

// The literal pieces of a pattern that is nothing but literals joined by ".*?" and "(.*?)", as
// every layout pattern is. Such a pattern matches from a start offset exactly when its pieces
// occur in order after it, and the match it finds is the one made of the earliest occurrences.
// Checking that first keeps a search linear: a lazy group whose end marker never comes would
// otherwise scan to the end of the page from every occurrence of the start marker.
class LiteralChain {
 public:
  explicit LiteralChain(std::string_view pattern) {
    constexpr std::string_view kGroup = "(.*?)";
    constexpr std::string_view kLazy = ".*?";
    std::string piece;
    auto cut = [&] {
      if (!piece.empty()) m_pieces.push_back(FoldCase(piece));
      piece.clear();
    };
    for (std::size_t i = 0; i < pattern.size();) {
      if (pattern.substr(i, kGroup.size()) == kGroup) {
        cut();
        i += kGroup.size();
      } else if (pattern.substr(i, kLazy.size()) == kLazy) {
        cut();
        i += kLazy.size();
      } else {
        // Anything with a meaning of its own leaves the pattern to the engine alone.
        if (std::string_view("\\^$.[]|()?*+{}").find(pattern[i]) != std::string_view::npos) {
          m_usable = false;
        }
        piece += pattern[i++];
      }
    }
    cut();
    if (m_pieces.empty()) m_usable = false;
  }

  // False only when the pattern certainly has no match at or after start.
  bool MayMatchFrom(std::string_view subject, std::size_t start) const {
    if (!m_usable) return true;
    std::size_t position = start;
    for (const std::string& piece : m_pieces) {
      const std::size_t found = FindFolded(subject, piece, position);
      if (found == std::string_view::npos) return false;
      position = found + piece.size();
    }
    return true;
  }

 private:
  std::vector<std::string> m_pieces;
  bool m_usable = true;
};

class Pattern {
 public:
  explicit Pattern(const text::Text& source) : m_chain(source) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                           PCRE2_CASELESS | PCRE2_DOTALL | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP,
                           &error, &offset, nullptr);
    if (m_code == nullptr) return;
    // Without JIT the interpreter gives the same matches, only slower.
    pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
    m_data = pcre2_match_data_create_from_pattern(m_code, nullptr);
    m_context = pcre2_match_context_create(nullptr);
    // A lazy group may run over most of a page before its end marker turns up; the default limits
    // would cut such a search short and drop matches that the pattern defines.
    if (m_context != nullptr) {
      pcre2_set_match_limit(m_context, UINT32_MAX);
      pcre2_set_depth_limit(m_context, UINT32_MAX);
    }
  }
  ~Pattern() {
    pcre2_match_context_free(m_context);
    pcre2_match_data_free(m_data);
    pcre2_code_free(m_code);
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  bool ok() const { return m_code != nullptr && m_data != nullptr && m_context != nullptr; }

  // Every non-overlapping match from left to right, each search resuming where the previous
  // match ended.
  std::vector<Match> SearchAll(std::string_view subject) {
    std::vector<Match> matches;
    if (!ok()) return matches;
    const auto* bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    PCRE2_SIZE start = 0;
    while (start <= subject.size() && m_chain.MayMatchFrom(subject, start)) {
      const int rc = pcre2_match(m_code, bytes, subject.size(), start, 0, m_data, m_context);
      if (rc < 0) break;
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(m_data);
      const std::uint32_t pairs = pcre2_get_ovector_count(m_data);
      Match match;
      for (std::uint32_t n = 0; n < match.groups.size(); ++n) {
        if (n >= pairs || n >= static_cast<std::uint32_t>(rc) || ovector[2 * n] == PCRE2_UNSET) {
          continue;
        }
        match.groups[n] = subject.substr(ovector[2 * n], ovector[2 * n + 1] - ovector[2 * n]);
      }
      matches.push_back(match);
      // None of the patterns can match the empty text; the step is there all the same.
      start = ovector[1] > ovector[0] ? ovector[1] : ovector[0] + 1;
    }
    return matches;
  }

 private:
  LiteralChain m_chain;
  pcre2_code* m_code = nullptr;
  pcre2_match_data* m_data = nullptr;
  pcre2_match_context* m_context = nullptr;
};

struct Entry {
  text::Text offerId;
  text::Text name;
  text::Text address;
};

bool NamesAGroup(int group) { return group >= 1 && group <= kMaxLayoutGroups; }

// A layout's row with its id markers in GBK.
struct Layout {
  LayoutPatterns row;
  bool cutId = false;
  text::Text idStart;
  text::Text idEnd;
};

// The offer id, name and address of one item match, as the layout's row says.
Entry EntryOf(const Layout& layout, const Match& match, std::string_view taobaoItemHost) {
  const std::string_view idGroup = match.groups[static_cast<std::size_t>(layout.row.idGroup)];
  Entry entry;
  entry.offerId =
      layout.cutId ? text::TextBetween(idGroup, layout.idStart, layout.idEnd) : text::Text(idGroup);
  entry.name = text::Text(match.groups[static_cast<std::size_t>(layout.row.nameGroup)]);
  switch (layout.row.address) {
    case AddressKind::kIdGroup:
      entry.address = text::Text(idGroup);
      break;
    case AddressKind::kTaobaoItem:
      entry.address = TaobaoItemAddress(taobaoItemHost, entry.offerId);
      break;
  }
  return entry;
}

}  // namespace

std::span<const LayoutPatterns> PageLayouts() { return kLayouts; }

text::Text PageLayoutLabel(PageLayout layout) {
  for (const LayoutPatterns& row : kLayouts) {
    if (row.layout == layout) return text::Utf8ToGbk(row.label);
  }
  return {};
}

struct ListingScanner::Impl {
  struct Compiled {
    Layout layout;
    std::unique_ptr<Pattern> item;
    std::unique_ptr<Pattern> price;
  };
  std::vector<Compiled> layouts;
  bool groupsNamed = true;
};

ListingScanner::ListingScanner() : ListingScanner(PageLayouts()) {}

ListingScanner::ListingScanner(std::span<const LayoutPatterns> layouts)
    : m_impl(std::make_unique<Impl>()) {
  for (const LayoutPatterns& row : layouts) {
    if (!NamesAGroup(row.idGroup) || !NamesAGroup(row.nameGroup)) {
      // A row that names no group could only read past its matches: it is left out.
      m_impl->groupsNamed = false;
      continue;
    }
    Layout layout{row, row.idStart != nullptr, {}, {}};
    if (layout.cutId) {
      layout.idStart = text::Utf8ToGbk(row.idStart);
      layout.idEnd = text::Utf8ToGbk(row.idEnd == nullptr ? "" : row.idEnd);
    }
    m_impl->layouts.push_back({std::move(layout),
                               std::make_unique<Pattern>(text::Utf8ToGbk(row.item)),
                               std::make_unique<Pattern>(text::Utf8ToGbk(row.price))});
  }
}

ListingScanner::~ListingScanner() = default;

bool ListingScanner::ok() const {
  if (!m_impl->groupsNamed) return false;
  for (const Impl::Compiled& compiled : m_impl->layouts) {
    if (!compiled.item->ok() || !compiled.price->ok()) return false;
  }
  return true;
}

ListingScan ListingScanner::Scan(std::string_view pageText, std::string_view taobaoItemHost) {
  ListingScan scan;
  for (Impl::Compiled& compiled : m_impl->layouts) {
    const std::vector<Match> items = compiled.item->SearchAll(pageText);
    if (items.empty()) continue;
    // Only the recognised layout's prices are used, so only its price pattern is run.
    const std::vector<Match> prices = compiled.price->SearchAll(pageText);
    scan.recognised = true;
    scan.layout = compiled.layout.row.layout;
    scan.itemMatches = static_cast<int>(items.size());
    scan.priceMatches = static_cast<int>(prices.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      Entry entry = EntryOf(compiled.layout, items[i], taobaoItemHost);
      if (entry.offerId.empty()) continue;
      // Items and prices are paired by their position on the page alone.
      text::Text price = i < prices.size() ? text::Text(prices[i].groups[1]) : text::Text();
      scan.rows.push_back({std::move(entry.name), std::move(price), std::move(entry.address),
                           std::move(entry.offerId)});
    }
    break;
  }
  return scan;
}

}  // namespace marrowfin::collect
