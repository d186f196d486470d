/*
 * Turns device summaries, preset entries, arrow readings, curves, power figures, pending changes,
 * DFU devices, online versions and update states into text lines, table rows and JSON objects.
 * Table text goes through formatTable, which escapes every cell with escapeControls and then pads
 * the columns; JSON goes through jsonLine, which serializes compactly and escapes again in
 * escapedJson. Both escapers use the same test, actsOrHides, and walk the text one code point at a
 * time with forEachCodePoint, so a surrogate pair is judged as one character. The tableRow
 * overloads return plain string lists and leave escaping and padding to whatever formats them.
 */
#include "render.h"

#include <QJsonDocument>
#include <algorithm>

namespace vantrelle::cli {

using namespace devices;

namespace {

// What a terminal acts on or hides: C0 and C1 controls, DEL, and the invisible formatting
// characters (zero-width spaces and joiners, direction marks and overrides, which can
// reorder the line they sit in), with the line and paragraph separators.
bool actsOrHides(char32_t c) {
    // Line feed and tab fall under c < 0x20 as well, which is why escapeControls has to exempt
    // them itself. U+2028 and U+2029 are listed by value because their categories are the line and
    // paragraph separators, not Other_Format; a zero-width space (U+200B) is Other_Format and is
    // caught by the category test.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
           QChar::category(c) == QChar::Other_Format;
}

// Calls `each(codePoint, utf16Length)` for every code point of `text`.
template <typename Each>
void forEachCodePoint(const QString& text, Each each) {
    // The index walks UTF-16 units, and a complete pair moves it on by two.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A lone surrogate, with no partner after it, is handed on as its own unit value with
        // length 1.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // For example, the pair D83D DE00 is handed on as the single code point 0x1F600, with
            // length 2.
            each(QChar::surrogateToUcs4(c, text[i + 1]), qsizetype(2));
            ++i;
        } else {
            each(char32_t(c.unicode()), qsizetype(1));
        }
    }
}

} // namespace

QString escapeControls(const QString& text, bool keepLineBreaks) {
    // Even with keepLineBreaks, only line feed and tab are exempt; a carriage return (0x0D) is
    // still escaped.
    const auto escapes = [keepLineBreaks](char32_t c) {
        if (keepLineBreaks && (c == u'\n' || c == u'\t'))
            return false;
        return actsOrHides(c);
    };
    bool any = false;
    // This first pass only looks; when nothing needs escaping, the input string itself is returned
    // and no new string is built.
    forEachCodePoint(text, [&](char32_t c, qsizetype) { any = any || escapes(c); });
    if (!any)
        return text;
    QString escaped;
    // The eight extra units are headroom only; the string grows past them when many characters are
    // escaped.
    escaped.reserve(text.size() + 8);
    forEachCodePoint(text, [&](char32_t c, qsizetype) {
        if (!escapes(c))
            escaped += QString::fromUcs4(&c, 1);
        else if (c <= 0xff)
            escaped += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else
            escaped += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
    });
    return escaped;
}

QString oneLine(const QString& text) {
    // simplified() also trims the ends and collapses runs of tabs and spaces, but only when a line
    // feed is present; text without one keeps its spacing. For example, "    tcp[\n
    // address:x]" becomes "tcp[ address:x]".
    return text.contains(QLatin1Char('\n')) ? text.simplified() : text;
}

QString pendingChangeName(PendingChange change) {
    // Keeps everything after the first dot, including any later dots: "a.b.c" gives "b.c".
    return toString(change).section(QLatin1Char('.'), 1);
}

QJsonObject toJson(const DeviceSummary& device) {
    QJsonObject object{
        {QStringLiteral("id"), device.id},
        {QStringLiteral("deviceType"), deviceTypeName(device.deviceType)},
        {QStringLiteral("serialNumber"), static_cast<qint64>(device.serialNumber)},
        {QStringLiteral("version"), device.version},
    };
    // The key is present only for a Stepbox, and it holds null when the alias could not be read. A
    // reader can therefore tell "not a Stepbox" (no key) from "alias unknown" (null).
    if (device.isStepbox)
        object.insert(QStringLiteral("alias"),
                      device.alias ? QJsonValue(*device.alias) : QJsonValue(QJsonValue::Null));
    return object;
}

QStringList tableRow(const DeviceSummary& device) {
    QStringList row{device.id, deviceTypeName(device.deviceType),
                    QString::number(device.serialNumber), device.version};
    if (device.isStepbox)
        row << escapeControls(device.alias.value_or(QString()));
    return row;
}

namespace {

QString kindName(const PresetEntry& entry) {
    return entry.kind == PresetEntry::Kind::preset ? QStringLiteral("preset")
                                                   : QStringLiteral("backup");
}

QString dateText(const QDateTime& date) {
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

QJsonObject toJson(const PresetEntry& entry) {
    QJsonObject object{
        {QStringLiteral("name"), entry.name},
        {QStringLiteral("kind"), kindName(entry)},
        {QStringLiteral("path"), entry.path},
        {QStringLiteral("date"), entry.date.toString(Qt::ISODate)},
    };
    // An unreadable file yields only name, kind, path, date and problem, with none of the device
    // fields.
    if (!entry.settings) {
        object.insert(QStringLiteral("problem"), entry.problem);
        return object;
    }
    const PadSettings& settings = *entry.settings;
    object.insert(QStringLiteral("deviceType"), settings.deviceType);
    object.insert(QStringLiteral("serialNumber"), static_cast<qint64>(settings.serialNumber));
    object.insert(QStringLiteral("version"), settings.version);
    if (settings.updateTo)
        object.insert(QStringLiteral("updateTo"), *settings.updateTo);
    // Unlike DeviceSummary, a readable file always carries the alias key, with null when the file
    // holds none.
    object.insert(QStringLiteral("alias"),
                  settings.alias ? QJsonValue(*settings.alias) : QJsonValue(QJsonValue::Null));
    return object;
}

QStringList tableRow(const PresetEntry& entry) {
    if (!entry.settings)
        return {entry.name, kindName(entry), QStringLiteral("-"), QStringLiteral("-"),
                dateText(entry.date), QStringLiteral("(unreadable: %1)").arg(entry.problem)};
    const PadSettings& settings = *entry.settings;
    // An ASCII arrow: a terminal without UTF-8 shows it too.
    const QString versions = settings.updateTo
                                 ? settings.version + QStringLiteral(" -> ") + *settings.updateTo
                                 : settings.version;
    // The columns are name, kind, serial, versions, date and alias; versions reads "1.2.12 ->
    // 1.3.0" when an update target is set.
    return {entry.name,           kindName(entry), QString::number(settings.serialNumber),
            versions,             dateText(entry.date), settings.alias.value_or(QString())};
}

QString infoText(const DeviceSummary& device) {
    QList<QStringList> rows{
        {QStringLiteral("id:"), device.id},
        {QStringLiteral("type:"), deviceTypeName(device.deviceType)},
        {QStringLiteral("serial number:"), QString::number(device.serialNumber)},
        {QStringLiteral("firmware:"), device.version},
    };
    if (device.isStepbox)
        rows.append({QStringLiteral("alias:"), escapeControls(device.alias.value_or(QString()))});
    // Labels form the padded first column. The widest label, "serial number:", is 14 characters,
    // so every value starts at column 16.
    return formatTable(rows);
}

QJsonObject toJson(const ArrowState& state) {
    return {
        {QStringLiteral("pressed"), state.pressed},
        {QStringLiteral("position"), wireReal(state.position)},
        {QStringLiteral("force"), wireReal(state.force)},
        {QStringLiteral("leftSensor"), state.leftSensor},
        {QStringLiteral("rightSensor"), state.rightSensor},
    };
}

QString toText(const ArrowState& state) {
    // A multi-argument arg() takes only strings and fills %1 to %3 in one pass. Each later single
    // arg() call then replaces the lowest marker still left, so leftSensor lands on %4 and
    // rightSensor on %5.
    return QStringLiteral("pressed=%1 position=%2 force=%3 leftSensor=%4 rightSensor=%5\n")
        .arg(state.pressed ? QStringLiteral("true") : QStringLiteral("false"),
             formatReal(state.position), formatReal(state.force))
        .arg(state.leftSensor)
        .arg(state.rightSensor);
}

QString toText(const ArrowThresholdCurve& curve) {
    QString text = QStringLiteral("bottomHysteresis: %1\ntopHysteresis: %2\n")
                       .arg(formatReal(curve.bottomHysteresis), formatReal(curve.topHysteresis));
    // A header row, then one row per point with a zero-based index.
    QList<QStringList> rows{
        {QStringLiteral("index"), QStringLiteral("position"), QStringLiteral("force")}};
    for (std::size_t i = 0; i < curve.points.size(); ++i)
        rows.append({QString::number(i), formatReal(curve.points[i].position()),
                     formatReal(curve.points[i].force())});
    return text + formatTable(rows);
}

namespace {
// The nine fields are packed in order, so the JSON and text forms both number them 0 to 8.
std::array<quint16, 9> figures(const PowerStats& s) {
    return {s.value0, s.value1, s.value2, s.value3, s.value4,
            s.value5, s.value6, s.value7, s.value8};
}
} // namespace

QJsonObject toJson(const PowerStats& stats) {
    QJsonObject object;
    const auto values = figures(stats);
    for (std::size_t i = 0; i < values.size(); ++i)
        object.insert(QStringLiteral("value%1").arg(i), values[i]);
    return object;
}

QString toText(const PowerStats& stats) {
    QList<QStringList> rows;
    const auto values = figures(stats);
    for (std::size_t i = 0; i < values.size(); ++i)
        rows.append({QStringLiteral("value%1:").arg(i), QString::number(values[i])});
    return formatTable(rows);
}

QJsonArray toJson(const std::vector<PendingChange>& changes) {
    QJsonArray names;
    for (PendingChange change : changes)
        names.append(pendingChangeName(change));
    return names;
}

QString toText(const std::vector<PendingChange>& changes) {
    // An empty list becomes "none" here but an empty array in JSON.
    if (changes.empty())
        return QStringLiteral("none\n");
    QString text;
    for (PendingChange change : changes)
        text += pendingChangeName(change) + QLatin1Char('\n');
    return text;
}

QString dfuDeviceId(const dfulink::DfuDevice& device) {
    return QStringLiteral("dfu:") + dfulink::toHex4(device.vendorId()) + QLatin1Char(':') +
           dfulink::toHex4(device.productId());
}

QStringList tableRow(const dfulink::DfuDevice& device) {
    // The device's own text description comes from the USB device and is escaped before it becomes
    // a cell.
    return {dfuDeviceId(device), escapeControls(device.toString())};
}

QJsonObject toJson(const dfulink::DfuDevice& device) {
    return {
        {QStringLiteral("id"), dfuDeviceId(device)},
        {QStringLiteral("vendorId"), dfulink::toHex4(device.vendorId())},
        {QStringLiteral("productId"), dfulink::toHex4(device.productId())},
        {QStringLiteral("bcdDevice"), dfulink::toHex4(device.bcdDevice())},
        {QStringLiteral("deviceNumber"), device.deviceNumber()},
        {QStringLiteral("configuration"), device.configuration()},
        {QStringLiteral("interface"), device.interface()},
        {QStringLiteral("path"), device.path()},
        {QStringLiteral("alternateSetting"), device.alternateSetting()},
        {QStringLiteral("name"), device.name()},
        {QStringLiteral("serial"), device.serial()},
    };
}

QJsonObject toJson(const OnlineVersion& version) {
    return {
        {QStringLiteral("deviceType"), deviceTypeName(version.deviceType)},
        {QStringLiteral("version"), version.toString()},
        {QStringLiteral("isLatest"), version.isLatest},
        {QStringLiteral("url"), version.url},
        {QStringLiteral("size"), version.size},
        {QStringLiteral("md5"), version.md5},
    };
}

QStringList tableRow(const OnlineVersion& version) {
    // The third cell is empty for versions that are not the latest; since the URL after it is
    // still filled, the empty cell is padded like any other.
    return {deviceTypeName(version.deviceType), version.toString(),
            version.isLatest ? QStringLiteral("latest") : QString(), version.url};
}

QString updateLine(const firmware::UpdateState& state) {
    const firmware::UpdateInProgress* progress = firmware::progressOf(state);
    // No progress record means nothing to show, so the line is empty.
    if (!progress)
        return QString();
    QString line = QStringLiteral("[%1/%2] %3")
                       .arg(QString::number(progress->step), QString::number(progress->totalSteps),
                            progress->stepName);
    // A finished update shows no percentage, only "[5/5] name" for example.
    const bool done = std::holds_alternative<firmware::UpdateDone>(state);
    // A negative progress means unknown and is left out. Otherwise the fraction is rounded: 0.4
    // gives "40%", and 0.405 gives 40.5, which rounds to "41%".
    if (progress->progress >= 0 && !done)
        line += QStringLiteral(" %1%").arg(qRound(progress->progress * 100));
    return line;
}

QJsonObject toJson(const firmware::UpdateState& state) {
    const firmware::UpdateInProgress* progress = firmware::progressOf(state);
    if (!progress)
        return {};
    // The log ends with a line feed; the line before it is the newest. Read from the end:
    // the log grows with every line of a long write.
    const QString& log = progress->log;
    // Trace: for log "a\nb\n", end is 3, the last line feed before index 3 is at 1, so start is 2
    // and message is "b". For "abc", no line feed is found, lastIndexOf returns -1 and start is 0.
    // An empty log or "\n" gives end 0 and an empty message.
    const qsizetype end = log.endsWith(u'\n') ? log.size() - 1 : log.size();
    const qsizetype start = end > 0 ? log.lastIndexOf(u'\n', end - 1) + 1 : 0;
    const QString message = log.mid(start, end - start);
    return {
        {QStringLiteral("step"), progress->step},
        {QStringLiteral("totalSteps"), progress->totalSteps},
        {QStringLiteral("stepName"), progress->stepName},
        {QStringLiteral("progress"),
         progress->progress >= 0 ? QJsonValue(progress->progress) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("done"), std::holds_alternative<firmware::UpdateDone>(state)},
        {QStringLiteral("message"), message},
    };
}

QString formatTable(const QList<QStringList>& cells) {
    // Every cell is shown as text, whoever filled it: what a terminal would act on or hide
    // is escaped (an escaped cell stays as it is).
    QList<QStringList> rows;
    // Cells are escaped before widths are measured, so widths count the text as it will appear:
    // ESC takes four characters as "\x1b".
    rows.reserve(cells.size());
    for (const QStringList& row : cells) {
        QStringList shown;
        shown.reserve(row.size());
        for (const QString& cell : row)
            shown << escapeControls(cell);
        rows << shown;
    }
    QList<qsizetype> widths;
    for (const QStringList& row : rows)
        for (qsizetype column = 0; column + 1 < row.size(); ++column) {
            if (widths.size() <= column)
                widths.append(0);
            // Width is counted in UTF-16 units.
            widths[column] = std::max(widths[column], row[column].size());
        }
    QString text;
    for (const QStringList& row : rows) {
        // Padding stops at the last filled cell, and that cell goes out exactly as it is:
        // an alias may end in blanks of its own.
        qsizetype last = row.size() - 1;
        // A row whose cells are all empty leaves last at -1 and prints as a bare line feed.
        while (last >= 0 && row[last].isEmpty())
            --last;
        for (qsizetype column = 0; column < last; ++column)
            text += row[column].leftJustified(widths[column] + 2);
        if (last >= 0)
            text += row[last];
        text += QLatin1Char('\n');
    }
    return text;
}

namespace {
// Qt's writer escapes only what JSON requires (below U+0020). The rest of what a terminal
// acts on or hides goes out as \u escapes too: the same string to a JSON reader, nothing
// raw for a terminal that shows the output. Outside strings JSON text is plain ASCII, so
// every such character met here is inside one.
QString escapedJson(const QByteArray& compact) {
    // Compact JSON output is UTF-8; it is decoded so that code points can be tested.
    const QString text = QString::fromUtf8(compact);
    QString escaped;
    escaped.reserve(text.size() + 1);
    forEachCodePoint(text, [&](char32_t c, qsizetype) {
        if (!actsOrHides(c)) {
            escaped += QString::fromUcs4(&c, 1);
            return;
        }
        // Beyond the first plane as a UTF-16 pair of escapes, as JSON spells it.
        const QString units = QString::fromUcs4(&c, 1);
        for (const QChar unit : units)
            escaped += QStringLiteral("\\u%1").arg(uint(unit.unicode()), 4, 16, QLatin1Char('0'));
    });
    // The one extra reserved unit is for this line feed; compact JSON has none of its own, so each
    // document is exactly one line.
    return escaped + QLatin1Char('\n');
}
} // namespace

QString jsonLine(const QJsonObject& object) {
    // Both overloads share escapedJson, so objects and arrays are escaped the same way.
    return escapedJson(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString jsonLine(const QJsonArray& array) {
    return escapedJson(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace vantrelle::cli
