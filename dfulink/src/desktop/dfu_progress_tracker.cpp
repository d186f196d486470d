#include "dfu_progress_tracker.h"

#include <QRegularExpression>
#include <algorithm>

namespace dfulink {

namespace {

const QRegularExpression& progressPattern() {
    static const QRegularExpression pattern(QString::fromLatin1(R"((\w+)\s+\[.*\]\s+(\d+)%)"));
    return pattern;
}

// A bar never shows more than 100 %; a longer number must not push a step past its end.
double fraction(QStringView percent) {
    bool ok = false;
    const double value = percent.toDouble(&ok);
    return ok ? std::clamp(value / 100.0, 0.0, 1.0) : 1.0;
}

} // namespace

const DfuProgressUpdate& DfuProgressTracker::advance(const QString& line) {
    const QRegularExpressionMatch match = progressPattern().match(line);
    if (!match.hasMatch()) {
        m_current = m_current.copyWith(line);
    } else if (match.capturedView(1).contains(u"Erase")) {
        m_current =
            DfuProgressUpdate(1, QStringLiteral("Erase"), line, fraction(match.capturedView(2)));
    } else if (match.capturedView(1).contains(u"Download")) {
        m_current =
            DfuProgressUpdate(2, QStringLiteral("Download"), line, fraction(match.capturedView(2)));
    }
    // A bar of any other step (an upload, say) leaves the update as it was.
    return m_current;
}

} // namespace dfulink
