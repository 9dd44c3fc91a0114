// The DLS line reader and the line parsers of both sides.
#include "Common/Components/DlsLink/dlslinereader.h"
#include "Common/Components/DlsLink/dlsprotocol.h"

#include <QList>

#include <gtest/gtest.h>

using DlsProtocol::ClientLine;

namespace {

// Appends one chunk at a time and takes out every finished line before the next, so the chunk
// borders act like the borders of socket reads. An overlong line shows as "<too long>" in its
// place among the others. The counter is added to and not reset, so one variable can span several
// calls.
QList<QByteArray> feed(DlsLineReader& r, const QList<QByteArray>& chunks, int* tooLong = nullptr)
{
    QList<QByteArray> lines;
    QByteArray line;
    for (const QByteArray& c : chunks) {
        r.append(c);
        // One chunk can finish several lines: "A\rB\r" gives two from a single append, so next()
        // is asked until it has none.
        for (;;) {
            const auto res = r.next(line);
            if (res == DlsLineReader::Result::None)
                break;
            if (res == DlsLineReader::Result::TooLong) {
                if (tooLong)
                    ++*tooLong;
                lines << QByteArray("<too long>");
            } else {
                lines << line;
            }
        }
    }
    return lines;
}

}  // namespace

TEST(DlsLineReader, CutsAtCarriageReturnsAndKeepsTheRest)
{
    // pending is what follows the last CR. The chunks "A" and "B\rC" give the one line "AB" and
    // leave "C" waiting for its end.
    struct Case { QList<QByteArray> chunks; QList<QByteArray> lines; QByteArray pending; };
    const Case cases[] = {
        {{"A\rB\r"}, {"A", "B"}, ""},
        {{"A", "B\rC"}, {"AB"}, "C"},
        {{"\r\r"}, {"", ""}, ""},
        {{"A\r\nB\r"}, {"A", "\nB"}, ""},          // LF is data
        {{"R", "S", "_", "\r"}, {"RS_"}, ""},
        {{"no end"}, {}, "no end"},
    };
    for (const Case& c : cases) {
        DlsLineReader r;
        EXPECT_EQ(feed(r, c.chunks), c.lines) << c.chunks.join("|").constData();
        EXPECT_EQ(r.pending(), c.pending);
    }
}

TEST(DlsLineReader, LongLinesAreDroppedAndReportedOnceAtTheirEnd)
{
    const int max = DlsLineReader::kMaxLine;
    {
        DlsLineReader r;   // exactly the limit is still a line
        const auto lines = feed(r, {QByteArray(max, 'x') + "\r"});
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].size(), max);
    }
    {
        DlsLineReader r;
        // One byte over the limit drops the line, but reading picks up again after its CR, so "OK"
        // still arrives.
        EXPECT_EQ(feed(r, {QByteArray(max + 1, 'x') + "\rOK\r"}), (QList<QByteArray>{"<too long>", "OK"}));
    }
    {
        // A megabyte without CR in many pieces: the reader holds no more than the limit, and the
        // line that finally ends is one overlong line.
        DlsLineReader r;
        int tooLong = 0;
        for (int i = 0; i < 256; ++i) {
            feed(r, {QByteArray(4096, 'y')}, &tooLong);
            // No piece holds a CR, so nothing is reported yet. The bound leaves room for one whole
            // piece on top of the limit.
            EXPECT_LE(r.pending().size(), max + 4096);
        }
        EXPECT_EQ(feed(r, {"tail\rNEXT\r"}, &tooLong), (QList<QByteArray>{"<too long>", "NEXT"}));
        // "tail" still belongs to the line begun 256 pieces earlier, so the count over all these
        // calls is one.
        EXPECT_EQ(tooLong, 1);
    }
}

TEST(DlsProtocol, ServerReadsClientLines)
{
    struct Case { QByteArray line; ClientLine::Kind kind; QByteArray arg; };
    // Words that take an argument may have blanks before them; RS_DLS_CLIENT and CLEAR_DLS must
    // match exactly. One blank parts word and argument, and further blanks belong to the argument.
    // VERSION, SERVICE and PASSWORD standing alone give the word itself as argument. SET_DLS is
    // seven characters long and its text starts at the ninth, whatever the eighth is, so
    // "SET_DLShello" gives "ello".
    const Case cases[] = {
        {"RS_DLS_CLIENT", ClientLine::Hello, ""},
        {" RS_DLS_CLIENT", ClientLine::Unknown, ""},
        {"RS_DLS_VERSION 1", ClientLine::Version, "1"},
        {"RS_DLS_VERSION", ClientLine::Version, "RS_DLS_VERSION"},
        {"RS_DLS_VERSION  1", ClientLine::Version, " 1"},
        {"  RS_DLS_VERSION 1 ", ClientLine::Version, "1 "},
        {"SERVICE Radio One", ClientLine::Service, "Radio One"},
        {"SERVICE", ClientLine::Service, "SERVICE"},
        {"   SERVICE x", ClientLine::Service, "x"},
        {"PASSWORD", ClientLine::Password, "PASSWORD"},
        {" PASSWORD  p ", ClientLine::Password, " p "},
        {"SET_DLS", ClientLine::SetDls, ""},
        {"SET_DLS ", ClientLine::SetDls, ""},
        {"SET_DLS hello  ", ClientLine::SetDls, "hello  "},
        {"SET_DLShello", ClientLine::SetDls, "ello"},
        {"set_dls x", ClientLine::Unknown, ""},
        {"CLEAR_DLS", ClientLine::ClearDls, ""},
        {"CLEAR_DLS ", ClientLine::Unknown, ""},
        {" CLEAR_DLS", ClientLine::Unknown, ""},
        {"CLOSE_DLS", ClientLine::CloseDls, ""},
        {"", ClientLine::Unknown, ""},
        {"\nRS_DLS_CLIENT", ClientLine::Unknown, ""},
    };
    for (const Case& c : cases) {
        const ClientLine r = DlsProtocol::parseClientLine(c.line);
        EXPECT_EQ(r.kind, c.kind) << c.line.constData();
        EXPECT_EQ(r.argument, c.arg) << c.line.constData();
    }
}

TEST(DlsProtocol, ClientReadsServerLines)
{
    using DlsProtocol::ServerLine;
    // Server lines match only as a whole: lower case, a trailing blank or a leading LF makes them
    // Other. The LF matters with a peer that ends its lines in CR LF, as each line after the first
    // then starts with one.
    EXPECT_EQ(DlsProtocol::parseServerLine("RS_DLS_SERVER"), ServerLine::Hello);
    EXPECT_EQ(DlsProtocol::parseServerLine("OK"), ServerLine::Ok);
    EXPECT_EQ(DlsProtocol::parseServerLine("FAIL"), ServerLine::Fail);
    EXPECT_EQ(DlsProtocol::parseServerLine("ok"), ServerLine::Other);
    EXPECT_EQ(DlsProtocol::parseServerLine("OK "), ServerLine::Other);
    EXPECT_EQ(DlsProtocol::parseServerLine("\nOK"), ServerLine::Other);
}
