#include "pipeline/address_changes.h"

#include <climits>
#include <cstddef>
#include <utility>

namespace marrowfin::pipeline {
namespace {

using text::Text;

constexpr std::string_view kHttp = "http://";

unsigned char Fold(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b | 0x20) : b;
}

// The character walk of text::ReplaceAll: a byte of 0x80 or more starts a two-byte character.
std::size_t CharLength(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) >= 0x80 && at + 1 < text.size() ? 2 : 1;
}

bool HttpAt(std::string_view text, std::size_t at) {
  if (text.size() - at < kHttp.size()) return false;
  for (std::size_t k = 0; k < kHttp.size(); ++k) {
    if (Fold(text[at + k]) != static_cast<unsigned char>(kHttp[k])) return false;
  }
  return true;
}

// True when walking text by characters ends exactly at its end (no lone first byte at the end).
bool WholeCharacters(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) at += static_cast<unsigned char>(text[at]) >= 0x80 ? 2 : 1;
  return at == text.size();
}

// An address can be matched in one walk when its occurrences cannot overlap another address's:
// it holds "http://" only at its start, and no "http://" can begin in its last bytes.
bool Separable(std::string_view address) {
  if (address.empty() || !HttpAt(address, 0) || !WholeCharacters(address)) return false;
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

std::size_t CountHttp(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += CharLength(text, at)) {
    if (HttpAt(text, at)) ++count;
  }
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
    if (!Separable(changes[i].address) || !WholeCharacters(changes[i].replacement))
      return ApplyAddressChangesOneByOne(description, changes);
    trie.Insert(changes[i].address, static_cast<int>(i));
  }
  Text out;
  out.reserve(description.size() + description.size() / 4);
  std::size_t found = 0;
  std::size_t replaced = 0;
  for (std::size_t at = 0; at < description.size();) {
    if (HttpAt(description, at)) {
      ++found;
      const auto [change, length] = trie.Match(description, at);
      if (change >= 0) {
        out += changes[static_cast<std::size_t>(change)].replacement;
        at += length;
        ++replaced;
        continue;
      }
    }
    const std::size_t step = CharLength(description, at);
    out.append(description.substr(at, step));
    at += step;
  }
  if (CountHttp(out) != found - replaced) return ApplyAddressChangesOneByOne(description, changes);
  return out;
}

}  // namespace marrowfin::pipeline
