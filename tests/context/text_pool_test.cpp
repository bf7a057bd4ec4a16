/*
 * Checks text hashing and comparison, a pool that gives each distinct text one number, and a store
 * that hands out spans and can be cut back. The symbol use log refuses repeated notes and can
 * return to an earlier length, and the reference log gives views by name and by scope. Cutting
 * back is the delicate part, because whatever is remembered about a cut text or note has to go
 * with it.
 */
#include "context/text_pool.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "context/reference_log.hpp"
#include "context/symbol_use_log.hpp"

namespace morvane {

// googletest finds this through the namespace of its argument, so it has to stay in `morvane` and
// outside the unnamed namespace below.
void PrintTo(const SymbolUse& u, std::ostream* os) {
  *os << u.name << " in " << u.file << ":" << u.line << " scope `" << u.scope_prefix << "` module `"
      << u.module_path << "`" << (u.global ? " global" : "");
}

namespace {

// Texts of every length around the word sizes that the hash and the comparison step by,
// each next to one that differs in a single byte at the start, the middle or the end.
std::vector<std::pair<std::string, std::string>> near_pairs() {
  std::vector<std::pair<std::string, std::string>> out;
  // At most 26, so the letters run from `a` to `z` and the capital `Z` put in below differs from
  // the byte it replaces.
  for (std::size_t n = 1; n <= 26; ++n) {
    std::string base;
    for (std::size_t i = 0; i < n; ++i) base.push_back(static_cast<char>('a' + i));
    // For length 1 the three places are all 0, and for length 2 the last two coincide, so some
    // pairs repeat.
    for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      std::string other = base;
      other[at] = 'Z';
      out.emplace_back(base, other);
    }
  }
  return out;
}

TEST(TextPool, EqualityAndHashTellNearTextsApart) {
  for (const auto& [a, b] : near_pairs()) {
    // The copy has its own buffer, so equal addresses cannot make this pass.
    EXPECT_TRUE(same_text(a, std::string(a))) << a;
    EXPECT_FALSE(same_text(a, b)) << a << " " << b;
    EXPECT_FALSE(same_text(a, a.substr(0, a.size() - 1))) << a;
    EXPECT_EQ(text_hash(a), text_hash(std::string(a))) << a;
    // Different texts may share a hash in general, but these fixed pairs must not, so a new hash
    // function can fail here through a single collision.
    EXPECT_NE(text_hash(a), text_hash(b)) << a << " " << b;
  }
  EXPECT_TRUE(same_text("", ""));
  // A zero byte is still text, so the hash must not treat it as nothing.
  EXPECT_NE(text_hash(""), text_hash(std::string(1, '\0')));
}

TEST(TextPool, EachTextOnceWithNumbersThatSurviveGrowth) {
  TextPool pool;
  std::vector<std::string> texts;
  for (const auto& [a, b] : near_pairs()) {
    texts.push_back(a);
    texts.push_back(b);
  }
  for (int i = 0; i < 500; ++i) texts.push_back("label_" + std::to_string(i));
  std::vector<std::uint32_t> ids;
  // The first pass already meets repeats: 656 texts go in and 601 of them are distinct.
  for (const std::string& t : texts) ids.push_back(pool.intern(t));
  const std::size_t distinct = pool.size();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(pool.intern(texts[i]), ids[i]) << texts[i];
    // `find` takes the hash from the caller, which must compute it with `text_hash` from the same
    // text.
    EXPECT_EQ(pool.find(texts[i], text_hash(texts[i])), ids[i]) << texts[i];
    EXPECT_EQ(pool.text(ids[i]), texts[i]);
  }
  EXPECT_EQ(pool.size(), distinct);  // nothing added the second time
  EXPECT_EQ(pool.find("label_500", text_hash("label_500")), TextPool::kNone);
  // The copy has to be searchable by itself and give the same numbers, so it needs the index as
  // well as the texts.
  const TextPool copy = pool;
  EXPECT_EQ(copy.find("label_7", text_hash("label_7")), pool.find("label_7", text_hash("label_7")));
}

TEST(TextPool, StoreCutsBackToAnEarlierLength) {
  TextStore store;
  const TextSpan a = store.append("alpha");
  const std::size_t mark = store.size();
  const TextSpan b = store.append("a text longer than sixteen bytes");
  EXPECT_EQ(store.text(b), "a text longer than sixteen bytes");
  store.cut(mark);
  EXPECT_EQ(store.size(), mark);
  // Goes where the cut text began, hence the equal offsets; from here on `b` no longer describes
  // its old text.
  const TextSpan c = store.append("gamma-delta");
  EXPECT_EQ(c.offset, b.offset);
  EXPECT_EQ(store.text(a), "alpha");
  EXPECT_EQ(store.text(c), "gamma-delta");
  for (int i = 0; i < 200; ++i) store.append("growing");  // past the first buffer
  // Spans carry offsets, so they must still read correctly after the store has grown.
  EXPECT_EQ(store.text(a), "alpha");
  EXPECT_EQ(store.text(c), "gamma-delta");
}

SymbolUse use(const char* name, const char* scope, std::int64_t line, const char* file = "main.asm") {
  return SymbolUse{name, file, scope, "", line, 0};
}

bool add(SymbolUseLog& log, const SymbolUse& u) {
  return log.add(u.name, u.file, u.scope_prefix, u.module_path, u.line, u.global);
}

TEST(SymbolUseLog, DeduplicatesAcrossIndexGrowthAndTruncation) {
  SymbolUseLog log;
  std::vector<SymbolUse> all;
  // No note repeats: the name `n0` returns after 500 notes, but by then the scope has moved from
  // `s0` to `s125`. Four notes in a row share a scope.
  for (int i = 0; i < 2000; ++i) {
    all.push_back(
        SymbolUse{"n" + std::to_string(i % 500), "main.asm", "s" + std::to_string(i / 4), "", 1, 0});
    EXPECT_TRUE(add(log, all.back())) << i;
  }
  for (const SymbolUse& u : all) EXPECT_FALSE(add(log, u)) << u.name << " " << u.scope_prefix;
  // A note that differs in any one part is another note.
  const SymbolUse first = all.front();
  // Compared with `first`, these change in turn the line, the global flag, the file, the module
  // path, the scope and the name.
  for (SymbolUse u :
       {SymbolUse{"n0", "main.asm", "s0", "", 2, 0}, SymbolUse{"n0", "main.asm", "s0", "", 1, 1},
        SymbolUse{"n0", "inc.asm", "s0", "", 1, 0}, SymbolUse{"n0", "main.asm", "s0", "m", 1, 0},
        SymbolUse{"n0", "main.asm", "s1", "", 1, 0}, SymbolUse{"n00", "main.asm", "s0", "", 1, 0}})
    EXPECT_TRUE(add(log, u)) << u.name << " " << u.file << " " << u.scope_prefix << " " << u.line;
  EXPECT_EQ(log.size(), all.size() + 6);

  // Drops 772 of the 2006 notes, namely the last 766 from the loop and the six variants.
  log.truncate(1234);
  EXPECT_EQ(log.notes(), std::vector<SymbolUse>(all.begin(), all.begin() + 1234));
  // Notes from before the mark stay refused; the cut ones can be noted again.
  EXPECT_FALSE(add(log, all[17]));
  // Index 1233 is the last note kept, so this checks the edge of the cut.
  EXPECT_FALSE(add(log, all[1233]));
  EXPECT_TRUE(add(log, all[1500]));
  EXPECT_TRUE(add(log, SymbolUse{"n0", "main.asm", "s0", "", 2, 0}));
  EXPECT_FALSE(add(log, first));
}

TEST(SymbolUseLog, AScopeCutByTruncationIsStoredAgain) {
  SymbolUseLog log;
  log.add("a", "main.asm", "outer", "", 1, 0);
  const std::size_t mark = log.size();
  log.add("b", "main.asm", "inner", "", 2, 0);  // stores "inner" after the mark
  // A log that still remembered the old place of `inner` would give the notes added next a scope
  // text that is no longer stored.
  log.truncate(mark);
  log.add("c", "main.asm", "inner", "", 3, 0);  // must store "inner" again
  log.add("d", "main.asm", "inner", "", 3, 0);
  log.add("e", "inc.asm", "outer", "m", 4, 1);
  EXPECT_EQ(log.notes(),
            (std::vector<SymbolUse>{use("a", "outer", 1), use("c", "inner", 3), use("d", "inner", 3),
                                    SymbolUse{"e", "inc.asm", "outer", "m", 4, 1}}));
  // Right after a note, one that differs from it only in its scope is another note.
  EXPECT_TRUE(log.add("e", "inc.asm", "", "m", 4, 1));
  // Clearing must forget the index too, or the note `a` below would be refused as a repeat.
  log.clear();
  EXPECT_EQ(log.size(), 0u);
  EXPECT_TRUE(log.add("a", "main.asm", "outer", "", 1, 0));  // waiting no more
  EXPECT_EQ(log.notes(), (std::vector<SymbolUse>{use("a", "outer", 1)}));
}

TEST(ReferenceLog, ViewsByNameAndByScope) {
  ReferenceLog refs;
  refs.add("x", "f", "main.asm", 1);
  refs.add("y", "f", "main.asm", 2);
  refs.add("x", "g", "inc.asm", 3);
  refs.add("x", "f", "main.asm", 4);  // scope f again, after g
  refs.add("z", "", "main.asm", 5);
  // The sites of a name come in the order they were added, whatever the scope.
  EXPECT_EQ(refs.sites("x"), (std::vector<SourceSite>{{"main.asm", 1}, {"inc.asm", 3}, {"main.asm", 4}}));
  EXPECT_TRUE(refs.sites("w").empty());
  const auto by_scope = refs.names_by_scope();
  ASSERT_EQ(by_scope.size(), 3u);
  // Both stretches of scope `f` are joined, and `x` is listed once though it was added there
  // twice.
  EXPECT_EQ(by_scope.at("f"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(by_scope.at("g"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(by_scope.at(""), (std::vector<std::string>{"z"}));
}

}  // namespace
}  // namespace morvane
