#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "veradiroz/entries.h"
#include "veradiroz/entity_sets.h"

namespace veradiroz {
namespace {

TEST(SplitEntry, CutsAtTheFirstArrow) {
    struct Case {
        std::string entry, search, replacement;
    };
    const std::vector<Case> cases = {
        {"\xE4-->&auml;", "\xE4", "&auml;"},
        {"a-->b-->c", "a", "b-->c"},  // later arrows belong to the replacement
        {"-->x", "", "x"},            // empty search text
        {"x-->", "x", ""},            // empty replacement deletes
        {"-->", "", ""},
        {"a->b", "a->b", ""},  // no arrow: all search text
        {"--->x", "-", "x"},   // the first arrow starts at the second dash
    };
    for (const auto& c : cases) {
        const auto split = SplitEntry(c.entry);
        EXPECT_EQ(split.search, c.search) << "entry \"" << c.entry << "\"";
        EXPECT_EQ(split.replacement, c.replacement) << "entry \"" << c.entry << "\"";
    }
}

TEST(DefaultEntries, AreTheEightInOrderWithTheirBytes) {
    const std::vector<std::string> expected = {
        "\xC3\xA4-->&auml;",  "\xC3\x84-->&Auml;", "\xC3\xB6-->&ouml;", "\xC3\x96-->&Ouml;",
        "\xC3\x9F-->&szlig;", "\xC3\xBC-->&uuml;", "\xC3\x9C-->&Uuml;", "(c)-->&copy;",
    };
    EXPECT_EQ(DefaultEntries(), expected);
}

TEST(EntryList, Operations) {
    const auto& d = DefaultEntries();
    struct Case {
        const char* name;
        std::vector<std::string> before;
        std::function<void(EntryList&)> op;
        std::vector<std::string> after;
    };
    const std::vector<Case> cases = {
        {"all defaults twice gives eight in order",
         {},
         [](EntryList& l) {
             l.AddAllDefaults();
             l.AddAllDefaults();
         },
         d},
        {"all defaults keep present entries in place",
         {d[3], "x-->y"},
         [](EntryList& l) { l.AddAllDefaults(); },
         {d[3], "x-->y", d[0], d[1], d[2], d[4], d[5], d[6], d[7]}},
        {"selected 3 and 1 with 1 present appends only 3",
         {d[0]},
         [](EntryList& l) {
             const std::size_t rows[] = {2, 0};
             l.AddSelectedDefaults(rows);
         },
         {d[0], d[2]}},
        {"selected defaults go in default order",
         {},
         [](EntryList& l) {
             const std::size_t rows[] = {7, 1};
             l.AddSelectedDefaults(rows);
         },
         {d[1], d[7]}},
        {"delete selected rows",
         {"a-->1", "b-->2", "c-->3", "d-->4"},
         [](EntryList& l) {
             const std::size_t rows[] = {3, 1};
             l.DeleteSelected(rows);
         },
         {"a-->1", "c-->3"}},
        {"delete a selection of the whole list",
         {"a-->1", "b-->2"},
         [](EntryList& l) {
             const std::size_t rows[] = {0, 1};
             l.DeleteSelected(rows);
         },
         {}},
        {"clear", {"a-->1", "b-->2"}, [](EntryList& l) { l.Clear(); }, {}},
        {"own entry after a default with the same search text",
         {d[0]},
         [](EntryList& l) { EXPECT_EQ(l.AddOwn("\xE4", "ae"), AddResult::Added); },
         {d[0], "\xE4-->ae"}},
        {"own entry with empty to text adds nothing",
         {},
         [](EntryList& l) { EXPECT_EQ(l.AddOwn("x", ""), AddResult::Ignored); },
         {}},
        {"own entry with empty from text adds nothing",
         {},
         [](EntryList& l) { EXPECT_EQ(l.AddOwn("", "x"), AddResult::Ignored); },
         {}},
        {"own entry keeps blanks",
         {},
         [](EntryList& l) { EXPECT_EQ(l.AddOwn(" a ", " b"), AddResult::Added); },
         {" a --> b"}},
        {"duplicate own entry is reported and not added",
         {"a-->b"},
         [](EntryList& l) { EXPECT_EQ(l.AddOwn("a", "b"), AddResult::Duplicate); },
         {"a-->b"}},
        {"case matters for duplicates",
         {"\xC4-->&Auml;"},
         [](EntryList& l) { EXPECT_EQ(l.AddOwn("\xE4", "&Auml;"), AddResult::Added); },
         {"\xC4-->&Auml;", "\xE4-->&Auml;"}},
    };
    for (const auto& c : cases) {
        EntryList list(c.before);
        c.op(list);
        EXPECT_EQ(list.Entries(), c.after) << c.name;
    }
}

TEST(EntrySets, FullSetsAfterTheDefaultsAddOnlyWhatIsMissing) {
    // The named set holds the seven defaults of the umlauts and the sharp s;
    // "(c)" is ASCII and in neither full set.
    EntryList list;
    list.AddAllDefaults();
    list.AddAll(EntriesOf(EntrySet::AllNamed));
    ASSERT_EQ(list.Size(), 8u + 123u - 7u);
    EXPECT_TRUE(std::equal(DefaultEntries().begin(), DefaultEntries().end(), list.Entries().begin()));
    // Another reference for the same character is another entry.
    list.AddAll(EntriesOf(EntrySet::AllNumeric));
    EXPECT_EQ(list.Size(), 8u + 123u - 7u + 123u);
}

TEST(EntrySets, SelectedRowsOfAFullSetGoInTheSetsOrder) {
    EntryList list;
    const std::size_t rows[] = {122, 0};
    list.AddSelected(EntriesOf(EntrySet::AllNumeric), rows);
    EXPECT_EQ(list.Entries(), (std::vector<std::string>{"\xE2\x82\xAC-->&#8364;", "\xC3\xBF-->&#255;"}));
}

}  // namespace
}  // namespace veradiroz
