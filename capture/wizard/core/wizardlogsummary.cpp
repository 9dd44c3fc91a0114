// The settings summary of a log on the setup wizard's review page.
#include "capture/wizard/core/wizardlogsummary.h"

#include "shared/logmodel/cstream.h"
#include "shared/logmodel/clog.h"
#include "shared/logmodel/clogperiods.h"
#include "shared/logtypes/chardwareline.h"
#include "shared/logtypes/iaudioformat.h"

#include <QLocale>
#include <QStringList>

namespace {

// Turns the settings of one log and its stream into labelled lines of styled text. BuildLogSummary
// collects the pieces in display order through chained Pieces calls and leaves out the empty ones
// at the end; PlainText joins such a list again. The line ends are part of the piece texts, so
// whoever shows the pieces must add no separators.
const QString kLineEnd = QStringLiteral("\r\n");

// Each call appends one piece and returns the same object, so a label and its value can be chained
// and stay in call order.
class Pieces {
public:
    Pieces& bold(const QString& text) { return add(text, RichTextPiece::Bold); }
    Pieces& italic(const QString& text) { return add(text, RichTextPiece::Italic); }
    Pieces& plain(const QString& text) { return add(text, RichTextPiece::Plain); }
    QList<RichTextPiece> list;

private:
    Pieces& add(const QString& text, int flags)
    {
        list.append({text, flags});
        return *this;
    }
};

QString periodFormat(const CLog& log, int output, int period)
{
    // The output is counted from 0 here. A missing output or period gives an empty text, so its
    // label still appears with nothing after it.
    const auto periods = log.AudioFormat(output);
    const auto format = periods ? periods->Period(period) : nullptr;
    return format ? format->Description() : QString();
}

QString channelWord(qint16 mode)
{
    // The blank belongs to the word: mode 0 reads "Capture Left from ...", and a mode without a
    // word reads "Capture from ..." with no double blank.
    switch (mode) {
    case 0:
        return QStringLiteral("Left ");
    case 1:
        return QStringLiteral("Right ");
    default:
        return QString();
    }
}

}  // namespace

QList<RichTextPiece> WizardLogSummary::BuildLogSummary(CLog& log, const CStream& stream, const QString& deviceName)
{
    Pieces p;
    p.bold(QStringLiteral("Name: ")).plain(log.Name() + kLineEnd);
    p.bold(QStringLiteral("Location: ")).plain(stream.LogPath() + kLineEnd);
    p.bold(QStringLiteral("Capture ")).plain(channelWord(stream.ChannelMode()));
    p.bold(QStringLiteral("from ")).plain(deviceName + kLineEnd);
    p.plain(kLineEnd);

    for (int n = 1; n <= log.OutputFormatCount(); ++n) {
        // Output names are counted from 1 but formats from 0, hence n - 1 below: the second output
        // uses name 2 and format index 1.
        p.bold(QStringLiteral("Output ") + QString::number(n) + QStringLiteral(": "))
            .plain(log.OutputFormatName(n) + kLineEnd);
        p.italic(QStringLiteral("Production: ")).plain(periodFormat(log, n - 1, 0) + kLineEnd);
        p.italic(QStringLiteral("Standard: ")).plain(periodFormat(log, n - 1, 1) + kLineEnd);
        p.italic(QStringLiteral("Archive: ")).plain(periodFormat(log, n - 1, 2) + kLineEnd);
    }
    p.plain(kLineEnd);

    QStringList lines;
    for (int i = 0; i < CLog::kHardwareLineCount; ++i) {
        const auto line = log.HardwareLines(i);
        if (line && line->IsLogged())
            lines << line->Description();
    }
    // With no logged line the label is left out as well.
    if (!lines.isEmpty())
        p.bold(QStringLiteral("Hardware Lines: ")).plain(lines.join(QStringLiteral(", ")) + kLineEnd);

    if (log.SilenceDetect()) {
        // The period is kept in tenths of a second; shown with a fraction only when it has one.
        const QString seconds = QLocale().toString(log.SDPeriod() / 10.0, 'g', 6);
        // A stored period of 25 shows as 2.5 and one of 20 as 2, because the 'g' format drops
        // trailing zeros. The decimal sign follows the default locale.
        p.bold(QStringLiteral("Silence Detection: "))
            .plain(QStringLiteral("Threshold = ") + QString::number(log.SDThreshold()) + QStringLiteral("%; Period = ") +
                   seconds + QStringLiteral(" seconds") + kLineEnd);
        if (log.SilenceAlarm()) {
            QStringList targets;
            if (log.SAHWLine())
                targets << QStringLiteral("Hardware");
            // Either bit of a pair is enough to name its target: type 5 has bits 4 and 1 set and
            // lists "Admin List, Email".
            if (log.SAEmailType() & (4 | 8))
                targets << QStringLiteral("Admin List");
            if (log.SAEmailType() & (1 | 2))
                targets << QStringLiteral("Email");
            p.bold(QStringLiteral("Silence Alarm: ")).plain(targets.join(QStringLiteral(", ")));
        }
        // Ends the alarm line, whose piece carries no line end of its own. Without an alarm it
        // leaves a blank line after the detection line.
        p.plain(kLineEnd);
    }

    if (log.ZIREnabled()) {
        p.bold(QStringLiteral("ZIR DLS Logging: ")).plain(log.ZIRServiceName + kLineEnd);
        if (log.ZIRPassThru) {
            p.bold(QStringLiteral("Pass through to: ")).plain(log.ZIRPassServiceName);
            p.bold(QStringLiteral(" on ")).plain(log.ZIRPassIPAddr());
        }
        // Works the same way here: it ends the pass-through line, or adds a blank line when there
        // is none.
        p.plain(kLineEnd);
    }

    // Pieces with no text add nothing to the box.
    QList<RichTextPiece> out;
    // Empty pieces come, for example, from a channel mode without a word or an alarm without
    // targets.
    for (const RichTextPiece& piece : std::as_const(p.list))
        if (!piece.text.isEmpty())
            out.append(piece);
    return out;
}

QString WizardLogSummary::PlainText(const QList<RichTextPiece>& pieces)
{
    QString text;
    for (const RichTextPiece& piece : pieces)
        text += piece.text;
    return text;
}
