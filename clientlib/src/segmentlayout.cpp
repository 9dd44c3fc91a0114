// The files of a segment and the stretches each of them gives.
#include "clientlib/src/segmentlayout.h"

#include "shared/audiofiles/multimediaapi.h"
#include "shared/logmodel/segmentfilename.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <map>

namespace avclient {

namespace SegmentLayout {

// Finds the audio files the copies of one segment have in an hour folder, and works out which file
// gives each stretch of the segment. The search keeps one file per copy number, in ascending
// order, with its recorded runs if a notes file exists. The layout then takes these files with a
// matching list of ends and paints their runs in that order, so a higher copy covers a lower one.
// The result is in time order, with file -1 for gaps.
std::vector<SegmentFile> find(const QString& hourFolder, const QString& segmentBase, QChar letter, const QString& infPath)
{
    const QDir dir(hourFolder);
    if (hourFolder.isEmpty() || !dir.exists())
        return {};
    std::map<int, QString> byCopy;
    const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        if (!name.startsWith(segmentBase))
            continue;
        const auto parsed = SegmentFileName::parse(name);
        // Names arrive sorted, so of two usable files with the same copy number the first by name
        // is kept.
        if (!parsed || parsed->output.toUpper() != letter.toUpper() || parsed->segmentBase().left(6) != segmentBase
            || !IsAudioFile(name) || byCopy.count(parsed->copy))
            continue;
        const QString path = dir.filePath(name);
        // An empty file is passed over before it claims its copy number, so a later name with that
        // number can still be used.
        if (QFileInfo(path).size() <= 0)
            continue;
        byCopy.emplace(parsed->copy, path);
    }
    const bool haveNotes = !infPath.isEmpty() && QFileInfo(infPath).isFile();
    std::vector<SegmentFile> files;
    // Having no notes is not the same as having notes without runs: the layout assumes one run for
    // the first and paints nothing for the second.
    for (const auto& [copy, path] : byCopy)
        files.push_back({path, copy, haveNotes ? RecordedRuns::read(infPath, path) : std::nullopt});
    return files;
}

bool isSegmentFileOfHour(const QString& fileName, int storedHour)
{
    const auto parsed = SegmentFileName::parse(fileName);
    return parsed && parsed->hour == storedHour;
}

namespace {

// The stretches painted so far, in order and apart; a later run paints over what it covers.
class Painter {
public:
    void paint(double start, double end, int file)
    {
        // The negated test turns away empty and reversed runs, and NaN as well.
        if (!(end > start))
            return;
        std::vector<SegmentStretch> kept;
        for (const SegmentStretch& s : m_stretches) {
            if (s.end <= start || s.start >= end) {
                kept.push_back(s);
                continue;
            }
            // What sticks out on either side of the new run is kept, so one stretch can become
            // two: file 0 at 0 to 100, painted over by file 1 at 40 to 60, leaves file 0 at 0 to
            // 40 and 60 to 100.
            if (s.start < start)
                kept.push_back({s.start, start, s.file});
            if (s.end > end)
                kept.push_back({end, s.end, s.file});
        }
        kept.push_back({start, end, file});
        std::sort(kept.begin(), kept.end(), [](const SegmentStretch& a, const SegmentStretch& b) { return a.start < b.start; });
        m_stretches = std::move(kept);
    }
    // From the segment's start, gaps where nothing was painted, neighbours of one file joined.
    std::vector<SegmentStretch> result() const
    {
        std::vector<SegmentStretch> out;
        double at = 0;
        for (const SegmentStretch& s : m_stretches) {
            if (s.start > at)
                out.push_back({at, s.start, -1});
            // A gap pushed just above is now the last entry, with file -1, so two runs of one file
            // with a gap between them are not joined.
            if (!out.empty() && out.back().file == s.file && out.back().end >= s.start)
                out.back().end = s.end;
            else
                out.push_back(s);
            at = s.end;
        }
        return out;
    }

private:
    std::vector<SegmentStretch> m_stretches;
};

}  // namespace

std::vector<SegmentStretch> stretches(const std::vector<SegmentFile>& files, const std::vector<double>& ends)
{
    Painter painter;
    double lowerEnd = 0;   // where the runs of the files painted so far end
    for (size_t i = 0; i < files.size() && i < ends.size(); ++i) {
        const double end = ends[i];
        // A file without a usable end is skipped but keeps its index, so the file numbers in the
        // result still refer to the files passed in.
        if (!(end > 0))
            continue;
        QList<RecordedRun> runs;
        // Without notes, a file counts as one run up to its end, from 0 for the first copy and
        // from where the earlier files end for later ones. Copies 1 and 2 with ends 100 and 160
        // give 0 to 100 from the first and 100 to 160 from the second. If the second ended at 80,
        // it would add nothing.
        if (files[i].noted)
            runs = *files[i].noted;
        else
            runs = {RecordedRun{files[i].copy > 1 ? lowerEnd : 0.0, -1}};
        for (const RecordedRun& run : runs) {
            // An open run lasts to the file's end, and a noted end is cut to it, so no stretch
            // reaches past the end given for its file.
            const double runEnd = run.open() ? end : std::min(run.end, end);
            painter.paint(run.start, runEnd, int(i));
            if (runEnd > run.start)
                lowerEnd = std::max(lowerEnd, runEnd);
        }
    }
    return painter.result();
}

}  // namespace SegmentLayout

}  // namespace avclient
