/*
 * Checks ApplyAddressChanges against ApplyAddressChangesOneByOne, which applies each change to the
 * text in turn. A hand-made table fixes the expected result for case-insensitive matching,
 * removals, nested, repeated, joined and overlapping addresses, and GBK bytes around an address. A
 * seeded random test then compares the two functions on 20000 generated descriptions.
 */
#include "pipeline/stages/address_changes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/gbk.h"

namespace marrowfin::pipeline {
namespace {

// One table row: a name for failure messages, the input description, the changes in the order they
// apply, and the expected text.
struct RewriteCase {
  const char* name;
  std::string description;
  std::vector<AddressChange> changes;
  std::string expected;
};

// Expected results worked out by hand from the one-by-one definition.
TEST(AddressChangesTest, TableOfCases) {
  // A two-byte GBK character, used to show that an address starting on its second byte is not
  // matched.
  const std::string gbkChar = text::Utf8ToGbk("图");
  const RewriteCase cases[] = {
      {"no change", "<a href=\"http://x/a.jpg\">", {}, "<a href=\"http://x/a.jpg\">"},
      {"every occurrence, case ignored",
       "[http://x/a.jpg][HTTP://X/A.JPG][http://x/a.jpgz]",
       {{"http://x/a.jpg", "L"}},
       "[L][L][Lz]"},
      {"removal keeps what surrounds it",
       "\"\"http://x/a\"\" \"\"http://x/b\"\"",
       {{"http://x/a", ""}},
       "\"\"\"\" \"\"http://x/b\"\""},
      {"the earlier of two nested addresses wins",
       "[http://x/a.jpg?s=1]",
       {{"http://x/a.jpg", "S"}, {"http://x/a.jpg?s=1", "T"}},
       "[S?s=1]"},
      {"a longer address first keeps its occurrence",
       "[http://x/a.jpg?s=1][http://x/a.jpg]",
       {{"http://x/a.jpg?s=1", "T"}, {"http://x/a.jpg", "S"}},
       "[T][S]"},
      {"the same address twice: the second finds nothing",
       "http://x/a http://x/a",
       {{"http://x/a", "L1"}, {"http://x/a", "L2"}},
       "L1 L1"},
      {"an address holding another address",
       "[http://x/?u=http://y/b]",
       {{"http://y/b", "B"}, {"http://x/?u=http://y/b", "A"}},
       "[http://x/?u=B]"},
      {"a removal that joins a new address",
       "ht" + std::string("http://x/a") + "tp://y/b",
       {{"http://x/a", ""}, {"http://y/b", "Y"}},
       "Y"},
      {"a replacement that holds a later address",
       "http://x/a http://y/b",
       {{"http://x/a", "http://y/b"}, {"http://y/b", "Y"}},
       "Y Y"},
      {"an address ending in the start of another",
       "[http://x/ahttp://y/b]",
       {{"http://x/ah", "A"}, {"http://y/b", "Y"}},
       "[Attp://y/b]"},
      {"0x80 and 0xFF stand alone before an address",
       std::string("\x80") + "http://x/a \xFF" + "http://x/a \x81\x80" + "http://x/a",
       {{"http://x/a", "L"}},
       "\x80L \xFFL \x81\x80L"},
      {"no match inside a two-byte character",
       std::string("\x81") + "http://x/a " + gbkChar + "http://x/a",
       {{"http://x/a", "L"}},
       std::string("\x81") + "http://x/a " + gbkChar + "L"},
  };
  for (const RewriteCase& c : cases) {
    // Both functions are held to the hand-worked result, so a failure shows which of the two
    // departs from it.
    EXPECT_EQ(ApplyAddressChangesOneByOne(c.description, c.changes), c.expected) << c.name;
    EXPECT_EQ(ApplyAddressChanges(c.description, c.changes), c.expected) << c.name;
  }
}

// Descriptions and changes drawn from a small alphabet full of near-addresses, so that nested,
// joined and overlapping occurrences are frequent.
TEST(AddressChangesTest, OneWalkAgreesWithOneByOneOnRandomInput) {
  // A fixed seed draws the same inputs on every run, so a failing round can be reproduced from its
  // number.
  std::mt19937 rng(20140403);
  const std::vector<std::string> pieces = {
      "http://",    "HTTP://", "ht",    "tp://",    "x",    "X", "/a", "/b", ".jpg",
      "?s=1&amp;q", "\"\"",    "<IMG ", "\xB5\xE7", "\x81", "h", ":",  "/",  " ",
  };
  auto draw = [&](int count) {
    std::string out;
    for (int k = 0; k < count; ++k) out += pieces[rng() % pieces.size()];
    return out;
  };
  for (int round = 0; round < 20000; ++round) {
    // Descriptions have 0 to 39 pieces, so empty descriptions occur too.
    const std::string description = draw(static_cast<int>(rng() % 40));
    std::vector<AddressChange> changes;
    const int count = static_cast<int>(rng() % 5);
    for (int k = 0; k < count; ++k) {
      AddressChange change;
      change.address = (rng() % 8 == 0 ? "" : "http://") + draw(1 + static_cast<int>(rng() % 3));
      // Each replacement is a removal (empty), a file address, or two pieces that may themselves
      // contain addresses.
      switch (rng() % 3) {
        case 0:
          break;
        case 1:
          change.replacement = "file:///tmp/p/" + draw(1);
          break;
        default:
          change.replacement = draw(2);
      }
      changes.push_back(change);
    }
    // ASSERT stops at the first disagreement, and the message gives the round and description
    // needed to replay it.
    ASSERT_EQ(ApplyAddressChanges(description, changes),
              ApplyAddressChangesOneByOne(description, changes))
        << "round " << round << ": " << description;
  }
}

}  // namespace
}  // namespace marrowfin::pipeline
