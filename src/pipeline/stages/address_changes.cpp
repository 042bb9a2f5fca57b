#include "pipeline/stages/address_changes.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>

namespace marrowfin::pipeline {
namespace {

using text::Text;

constexpr std::string_view kHttp = "http://";

unsigned char Fold(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b | 0x20) : b;
}

bool HttpAt(std::string_view text, std::size_t at) {
  if (text.size() - at < kHttp.size()) return false;
  for (std::size_t k = 0; k < kHttp.size(); ++k) {
    if (Fold(text[at + k]) != static_cast<unsigned char>(kHttp[k])) return false;
  }
  return true;
}

// An address can be matched in one walk when its occurrences cannot overlap another address's:
// it holds "http://" only at its start, and no "http://" can begin in its last bytes.
bool Separable(std::string_view address) {
  if (address.empty() || !HttpAt(address, 0) || !text::WholeCharacters(address)) return false;
  for (std::size_t at = 1; at < address.size(); ++at) {
    if (HttpAt(address, at)) return false;
  }
  for (std::size_t k = 1; k < kHttp.size() && k < address.size(); ++k) {
    bool prefix = true;
    for (std::size_t j = 0; j < k && prefix; ++j)
      prefix = Fold(address[address.size() - k + j]) == static_cast<unsigned char>(kHttp[j]);
    if (prefix) return false;
  }
  return true;
}

// Finds each "http://" (ASCII case ignored) that starts a character, in order: a search for its
// "://" and then a walk over the run of bytes of 0x80 or more just before it, since the byte
// after one below 0x80 always starts a character.
class HttpScanner {
 public:
  explicit HttpScanner(std::string_view text) : m_text(text) {}

  /// The next such position at or after from, or npos.
  std::size_t Next(std::size_t from) {
    constexpr std::string_view kSlashes = "://";
    for (std::size_t search = from + 4; search < m_text.size();) {
      const void* hit =
          memmem(m_text.data() + search, m_text.size() - search, kSlashes.data(), kSlashes.size());
      if (hit == nullptr) return std::string_view::npos;
      const std::size_t colon =
          static_cast<std::size_t>(static_cast<const char*>(hit) - m_text.data());
      const std::size_t at = colon - 4;
      search = colon + 1;
      if (at < from || !HttpAt(m_text, at) || !Boundary(at)) continue;
      return at;
    }
    return std::string_view::npos;
  }

  /// Tells that at is a character start (after a replaced match).
  void RestartAt(std::size_t at) { m_known = at; }

 private:
  bool Boundary(std::size_t at) {
    if (at < m_known) return false;
    std::size_t start = at;
    while (start > m_known && static_cast<unsigned char>(m_text[start - 1]) >= 0x80) --start;
    // By characters over the run, as every scan of the text steps (0x80 and 0xFF stand alone).
    while (start < at) start += text::CharacterLength(m_text, start);
    m_known = start;
    return start == at;
  }

  std::string_view m_text;
  std::size_t m_known = 0;  // a position known to start a character
};

std::size_t CountHttp(std::string_view text) {
  std::size_t count = 0;
  HttpScanner scanner(text);
  for (std::size_t at = scanner.Next(0); at != std::string_view::npos; at = scanner.Next(at + 1))
    ++count;
  return count;
}

// The folded addresses; each node keeps the first change that ends there.
class AddressTrie {
 public:
  AddressTrie() : m_nodes(1) {}

  void Insert(std::string_view address, int change) {
    int node = 0;
    for (char c : address) {
      int next = Child(node, Fold(c));
      if (next < 0) {
        next = static_cast<int>(m_nodes.size());
        m_nodes[static_cast<std::size_t>(node)].children.emplace_back(Fold(c), next);
        m_nodes.emplace_back();
      }
      node = next;
    }
    int& first = m_nodes[static_cast<std::size_t>(node)].change;
    if (change < first) first = change;
  }

  // The first change (lowest index) whose address starts text at at, with its length; -1 when
  // none does.
  std::pair<int, std::size_t> Match(std::string_view text, std::size_t at) const {
    int node = 0;
    int best = INT_MAX;
    std::size_t bestLength = 0;
    for (std::size_t k = at; k < text.size(); ++k) {
      node = Child(node, Fold(text[k]));
      if (node < 0) break;
      const int change = m_nodes[static_cast<std::size_t>(node)].change;
      if (change < best) {
        best = change;
        bestLength = k - at + 1;
      }
    }
    return best == INT_MAX ? std::pair<int, std::size_t>(-1, 0)
                           : std::pair<int, std::size_t>(best, bestLength);
  }

 private:
  struct Node {
    std::vector<std::pair<unsigned char, int>> children;
    int change = INT_MAX;
  };

  int Child(int node, unsigned char byte) const {
    for (const auto& [key, child] : m_nodes[static_cast<std::size_t>(node)].children) {
      if (key == byte) return child;
    }
    return -1;
  }

  std::vector<Node> m_nodes;
};

}  // namespace

Text ApplyAddressChangesOneByOne(std::string_view description,
                                 const std::vector<AddressChange>& changes) {
  Text out(description);
  for (const AddressChange& change : changes)
    out = text::ReplaceAll(out, change.address, change.replacement, true);
  return out;
}

Text ApplyAddressChanges(std::string_view description, const std::vector<AddressChange>& changes) {
  if (changes.empty()) return Text(description);
  // One walk gives the result of the changes one after the other when no occurrence can overlap
  // another and no change can make a new occurrence. The first is checked on the addresses; the
  // second afterwards, by counting "http://": a change removes exactly the one at its start.
  AddressTrie trie;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (!Separable(changes[i].address) || !text::WholeCharacters(changes[i].replacement))
      return ApplyAddressChangesOneByOne(description, changes);
    trie.Insert(changes[i].address, static_cast<int>(i));
  }
  Text out;
  out.reserve(description.size() + description.size() / 4);
  std::size_t found = 0;
  std::size_t replaced = 0;
  std::size_t copied = 0;
  HttpScanner scanner(description);
  for (std::size_t at = scanner.Next(0); at != std::string_view::npos;) {
    ++found;
    const auto [change, length] = trie.Match(description, at);
    if (change < 0) {
      at = scanner.Next(at + 1);
      continue;
    }
    out.append(description.substr(copied, at - copied));
    out += changes[static_cast<std::size_t>(change)].replacement;
    copied = at + length;
    ++replaced;
    scanner.RestartAt(copied);
    at = scanner.Next(copied);
  }
  out.append(description.substr(copied));
  if (CountHttp(out) != found - replaced) return ApplyAddressChangesOneByOne(description, changes);
  return out;
}

}  // namespace marrowfin::pipeline
