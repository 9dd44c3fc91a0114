// Comment fields, logic line change notices and serial source copies.
#include <gtest/gtest.h>

#include <QList>

#include "shared/logtypes/ccomment.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/cserial.h"
#include "shared/logtypes/iavsettingscallback.h"

namespace {

// Checks three value classes through their public interface: the fixed-width text fields of
// CComment, the change notices of CHardwareLine and the by-value copy of CSerial. The comment
// tests pin two kinds of blank, NULs in a field never set and spaces in one that was set. For the
// hardware line, a Recorder stands behind the line's Callback pointer and keeps the notices in
// call order, so the test can check by index which setter reported what.
TEST(CComment, FixedWidthFields)
{
    CComment c;
    // A fresh field already has its full width, filled with NUL characters rather than spaces.
    EXPECT_EQ(c.Description(), QString(50, QChar(0)));
    EXPECT_EQ(c.EditPassword(), QString(15, QChar(0)));

    // Each row pairs a setter with its getter through member pointers, so one loop applies the
    // same three checks to every field and only the width differs.
    struct Case {
        void (CComment::*set)(const QString&);
        QString (CComment::*get)() const;
        int width;
    } fields[] = {
        {&CComment::setDescription, &CComment::Description, 50},
        {&CComment::setEditPassword, &CComment::EditPassword, 15},
        {&CComment::setViewPassword, &CComment::ViewPassword, 15},
        {&CComment::setEditEnteredPassword, &CComment::EditEnteredPassword, 15},
        {&CComment::setViewEnteredPassword, &CComment::ViewEnteredPassword, 15},
    };
    for (const Case& f : fields) {
        // 62 characters, longer than the widest field: a 50 wide field keeps the first 50, a 15
        // wide one keeps "0123456789abcde".
        const QString longText = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
        (c.*f.set)(longText);
        EXPECT_EQ((c.*f.get)(), longText.left(f.width));
        (c.*f.set)(QStringLiteral("abc"));
        // Setting a short text after the long one also shows that nothing of the old value
        // remains: "abc" is followed by 47 spaces in the description and by 12 in a password.
        EXPECT_EQ((c.*f.get)(), QStringLiteral("abc") + QString(f.width - 3, QLatin1Char(' ')));
        (c.*f.set)(QString());
        // Setting a null string gives spaces, so a cleared field differs from one that was never
        // set.
        EXPECT_EQ((c.*f.get)(), QString(f.width, QLatin1Char(' ')));
    }
}

TEST(CComment, CopySettingsTakesAllFields)
{
    CComment from;
    from.setDescription(QStringLiteral("d"));
    from.setEditPassword(QStringLiteral("e"));
    from.setViewPassword(QStringLiteral("v"));
    from.setEditEnteredPassword(QStringLiteral("ee"));
    from.CanChangePassword = true;
    CComment to;
    to.CopySettings(from);
    EXPECT_EQ(to.Description(), from.Description());
    EXPECT_EQ(to.EditPassword(), from.EditPassword());
    EXPECT_EQ(to.ViewPassword(), from.ViewPassword());
    EXPECT_EQ(to.EditEnteredPassword(), from.EditEnteredPassword());
    // A field never set comes over as its width of NULs.
    EXPECT_EQ(to.ViewEnteredPassword(), QString(15, QChar(0)));
    EXPECT_TRUE(to.CanChangePassword);
}

struct Change {
    QString type, setting;
    QVariant oldValue, newValue;
};

// Stores each notice as it arrives, without filtering, so a repeated or missing notice shows in
// the size of the list.
class Recorder : public IAVSettingsCallback {
public:
    void SettingsChange(const QString& t, const QString& s, const QVariant& o, const QVariant& n) override
    {
        changes.append({t, s, o, n});
    }
    QList<Change> changes;
};

TEST(CHardwareLine, EachRealChangeIsReportedOnce)
{
    Recorder rec;
    CHardwareLine line;
    // The line holds a plain pointer to rec; rec is declared first and so is destroyed after the
    // line.
    line.Callback = &rec;

    line.setIsLogged(true);
    line.setIsLogged(true);
    line.setDescription(QStringLiteral("Mic"));
    line.setDescription(QStringLiteral("Mic"));
    line.setDescription(QStringLiteral("mic"));   // texts compare exactly
    line.setColour(0xFF00);
    line.setSequenceNo(3);
    line.setMomentaryHardware(true);

    // Eight setter calls, of which the second setIsLogged and the second "Mic" change nothing,
    // leave six notices.
    ASSERT_EQ(rec.changes.size(), 6);
    EXPECT_EQ(rec.changes[0].type, QStringLiteral("HardwareLine"));
    EXPECT_EQ(rec.changes[0].setting, QStringLiteral("IsLogged"));
    EXPECT_EQ(rec.changes[0].oldValue.toBool(), false);
    EXPECT_EQ(rec.changes[0].newValue.toBool(), true);
    EXPECT_EQ(rec.changes[1].setting, QStringLiteral("Description"));
    EXPECT_EQ(rec.changes[1].newValue.toString(), QStringLiteral("Mic"));
    EXPECT_EQ(rec.changes[2].oldValue.toString(), QStringLiteral("Mic"));
    EXPECT_EQ(rec.changes[2].newValue.toString(), QStringLiteral("mic"));
    EXPECT_EQ(rec.changes[3].setting, QStringLiteral("Colour"));
    EXPECT_EQ(rec.changes[3].newValue.toUInt(), 0xFF00u);
    EXPECT_EQ(rec.changes[4].setting, QStringLiteral("SequenceNo"));
    EXPECT_EQ(rec.changes[4].newValue.toInt(), 3);
    EXPECT_EQ(rec.changes[5].setting, QStringLiteral("MomentaryHardware"));
    EXPECT_TRUE(line.IsLogged());
    EXPECT_EQ(line.SequenceNo(), 3);
}

TEST(CHardwareLine, NoCallbackStillStores)
{
    CHardwareLine line;
    line.setColour(0x123456);
    EXPECT_EQ(line.Colour(), 0x123456u);
}

TEST(CSerial, CopyIsIndependent)
{
    CSerial s;
    s.Description = QStringLiteral("RDS");
    s.IsLogged = true;
    s.ServiceTags = QStringLiteral("PS,RT");
    CSerial c = s.Copy();
    c.Description = QStringLiteral("other");
    // Changing the copy's text must not reach back into the source.
    EXPECT_EQ(s.Description, QStringLiteral("RDS"));
    EXPECT_TRUE(c.IsLogged);
    EXPECT_EQ(c.ServiceTags, QStringLiteral("PS,RT"));
}

}  // namespace
