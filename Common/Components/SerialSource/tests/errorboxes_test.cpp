// The standard failure sentence: shown through the host hook, logged, returned.
#include "Common/Components/SerialSource/errorboxes.h"
#include "Common/Components/SerialTcp/commhooks.h"

#include <gtest/gtest.h>

// Checks the failure sentence in both forms, with a given description and with an error number,
// along with whether a box appears. Boxes are read from the CommHooks record, or from a handler
// installed in its place. Both the record and the current error outlast a call, so the tests clear
// them between steps.
TEST(ErrorBoxes, SentenceTable)
{
    struct Case { QString action; QString description; QString sentence; };
    const Case cases[] = {
        {"saving the file", "Disk full", "There was a problem saving the file and the error's description was reported as : \n\n\"Disk full\""},
        {"  saving the file  ", "  Disk full ", "There was a problem saving the file and the error's description was reported as : \n\n\"Disk full\""},
        {"saving the file", "", "There was a problem saving the file"},
        {"saving the file", "    ", "There was a problem saving the file"},
        {"loading x\n\nPlease call.", "gone", "There was a problem loading x\n\nPlease call. and the error's description was reported as : \n\n\"gone\""},
    };
    for (const Case& c : cases) {
        CommHooks::ClearRecorded();
        EXPECT_EQ(ShowErrorMessage(c.action, c.description, false), c.sentence);
        ASSERT_EQ(CommHooks::RecordedBoxes().size(), 1);
        // A recorded box is text with fields divided by '|'. Taking everything from field 1 on
        // drops only the first field.
        EXPECT_EQ(CommHooks::RecordedBoxes().first().section('|', 1), c.sentence);
        // Silent: the same sentence, no box.
        CommHooks::ClearRecorded();
        EXPECT_EQ(ShowErrorMessage(c.action, c.description, true), c.sentence);
        EXPECT_TRUE(CommHooks::RecordedBoxes().isEmpty());
    }
}

TEST(ErrorBoxes, WithCode)
{
    // A variable is needed because ShowErrorWithCode takes silent by non-const reference.
    bool silent = true;
    EXPECT_EQ(ShowErrorWithCode("doing it", 0, silent), "There was a problem doing it");
    EXPECT_EQ(ShowErrorWithCode("doing it", 6, silent),
              "There was a problem doing it and the error's description was reported as : \n\n\"Overflow\"");
    // The table has no text for this number, so the recorded description is used, followed by the
    // number in brackets.
    SetCurrentError(-2147220990, "no description in the file");
    EXPECT_EQ(ShowErrorWithCode("loading", -2147220990, silent),
              "There was a problem loading and the error's description was reported as : \n\n\"no description in the file (-2147220990)\"");
    ClearCurrentError();
    // With the record cleared the number matches nothing, so the sentence ends after the action.
    EXPECT_EQ(ShowErrorWithCode("loading", -2147220990, silent), "There was a problem loading");
    // A host that installs a handler sees the box there.
    QString shown;
    CommHooks::SetMessageBoxHandler([&](const QString&, const QString& text, CommHooks::BoxIcon) { shown = text; });
    bool loud = false;
    ShowErrorWithCode("x", 0, loud);
    // The handler refers to the local variable shown, so it must be removed before the test
    // returns.
    CommHooks::SetMessageBoxHandler(nullptr);
    EXPECT_EQ(shown, "There was a problem x");
}
