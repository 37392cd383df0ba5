// The installation's journal (replacements and removals): read back as
// written, whatever the names hold, and never taken for a plan when it was not
// written whole or leads outside the installation folder.
#include <gtest/gtest.h>

#include "updater/core/install_journal.h"

using namespace kv::updater;

namespace {

// Names a line-based text could confuse: a line break, a carriage return, leading and trailing
// blanks, percent signs, and a blank inside a folder name.
InstallJournal awkward() {
    InstallJournal j;
    j.newFolders = {"plugins", "plugins/deep dir", "100%"};
    j.files = {{0, true, "kelvara"},
               {1, false, "plugins/deep dir/a\nb.so"},
               {7, true, " leading blank and trailing "},
               {12, false, "%0A is not a line break\r"}};
    j.removals = {{0, "old.dll"}, {1, "plugins/deep dir"}, {5, "update.zip"}};
    return j;
}

TEST(InstallJournal, ReadsBackWhatWasWritten) {
    const InstallJournal j = awkward();
    // A round trip must give back every field unchanged, in the same order.
    const std::optional<InstallJournal> back = parseJournal(formatJournal(j));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->newFolders, j.newFolders);
    ASSERT_EQ(back->files.size(), j.files.size());
    for (std::size_t i = 0; i < j.files.size(); ++i) {
        EXPECT_EQ(back->files[i].index, j.files[i].index);
        EXPECT_EQ(back->files[i].replaces, j.files[i].replaces);
        EXPECT_EQ(back->files[i].path, j.files[i].path);
    }
    ASSERT_EQ(back->removals.size(), j.removals.size());
    for (std::size_t i = 0; i < j.removals.size(); ++i) {
        EXPECT_EQ(back->removals[i].index, j.removals[i].index);
        EXPECT_EQ(back->removals[i].path, j.removals[i].path);
    }
}

TEST(InstallJournal, RefusesAnythingButTheWholeText) {
    const std::string text = formatJournal(awkward());
    // Every proper prefix, from the empty text up to one byte short, must be refused, so a journal
    // cut off while being written is never taken as a plan.
    for (std::size_t cut = 0; cut < text.size(); ++cut)
        EXPECT_FALSE(parseJournal(text.substr(0, cut))) << "cut at " << cut;
    // Text after the end marker is refused as well.
    EXPECT_FALSE(parseJournal(text + "file 3 1 more\n"));
    for (const char* damaged :
         {"file x 1 a\n", "file 1 2 a\n", "file 1 1 \n", "folder %zz\n", "copy 1 1 a\n",
          "file 1 1 a%2\n", "file 1 0 ../outside.txt\n", "folder /etc\n", "file 1 1 a//b\n",
          "remove x a\n", "remove 1\n", "remove 1 ../outside\n", "remove 1 C:\\x\n",
          "remove -1 a\n"}) {
        std::string bad = text;
        // Each bad line is put just before the end marker, so the rest of the journal stays valid
        // and only that line can cause the refusal.
        bad.insert(bad.find("end\n"), damaged);
        EXPECT_FALSE(parseJournal(bad)) << damaged;
    }
}

} // namespace
