// A file scanned through a window of bounded size.
#include "shared/audiofiles/codeckit/filewindow.h"

#include <algorithm>

namespace codeckit {

// Serves byte ranges from one cached piece of the file, reading again only when a request reaches
// outside it.
FileWindow::FileWindow(QFile& file, qint64 piece) : m_file(file), m_size(file.size()), m_piece(piece) {}

const uchar* FileWindow::at(qint64 pos, qint64 n)
{
    if (pos < 0 || n < 0 || pos + n > m_size)
        return nullptr;
    if (pos < m_start || pos + n > m_start + m_bytes.size()) {
        m_bytes.clear();
        m_start = pos;
        if (!m_file.seek(pos))
            return nullptr;
        // Cut at the file's end: a 4-byte request 100 bytes before it reads 100 bytes, not a whole
        // piece.
        m_bytes = m_file.read(std::min(std::max(n, m_piece), m_size - pos));
        if (m_bytes.size() < n)
            return nullptr;
    }
    return reinterpret_cast<const uchar*>(m_bytes.constData()) + (pos - m_start);
}

}  // namespace codeckit
