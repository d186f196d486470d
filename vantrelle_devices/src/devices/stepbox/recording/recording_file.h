#pragma once

#include "devices/stepbox/recording/recording.h"
#include "vantrelle/core/errors.h"

#include <QByteArray>
#include <QString>

namespace vantrelle::devices {

// The recording file: JSON Lines, one JSON value a line, UTF-8.
//
//   line 1      the header object: {"format":"vantrelle-recording","version":1,
//               "console":"0.9.0","started":"2026-12-17T18:00:00.000Z",
//               "pad":{"model":"Stepbox","serial":12345678,"firmware":"1.2.12",
//                      "alias":"Front room"},            (alias null when the pad has none)
//               "arrows":["left","down","up","right"],    (in reading order)
//               "curves":{"left":{"bottomHysteresis":0.05,"topHysteresis":0.05,
//                                 "points":[[-1,0.5],[0,0.38],[1,0.5]]}, ...},
//               "columns":["t_us","arrow","pressed","position","force","leftSensor",
//                          "rightSensor"]}
//   one a line  a reading: [t_us,"arrow",pressed,position,force,leftSensor,rightSensor]
//               t_us: microseconds since the start, never decreasing; pressed: 0 or 1;
//               position and force: the pad's 32-bit floats in their shortest exact form,
//               null for a value that is not a number; sensors: 0 to 65535
//   last line   the end: {"end":{"readings":N,"durationUs":D,"endedEarly":false,
//                                "reason":"","stages":[...]}}
//               "stages", only in a guided recording: its stage marks in time order,
//               {"t_us":T,"stage":"steps","arrow":"up"} ("arrow" only for steps,
//               neighbours and hold), each within the recording's duration. Readers of
//               the first files pass over it, so it needs no new version.
//
// A file without its end line was cut short and is refused, like any line that breaks
// these rules: a recording is loaded whole or not at all.
inline constexpr int kRecordingFormatVersion = 1;
inline constexpr auto kRecordingFormatName = "vantrelle-recording";
// The largest file read back: a full recording of kMaxReadings long lines fits in it.
inline constexpr qint64 kMaxRecordingFileBytes = qint64{512} << 20;

// A recording file that could not be read: which line (0 for the file as a whole) and why.
class RecordingFileError : public RecoverableError {
public:
    RecordingFileError(qint64 line, QString reason);
    qint64 line() const { return m_line; }
    const QString& reason() const { return m_reason; }

private:
    qint64 m_line;
    QString m_reason;
};

// Writes `recording` to `path` through the checked file replacement: the file at `path`
// is replaced only once the whole recording is on disk. Throws FileWriteException.
void writeRecordingFile(const Recording& recording, const QString& path);

// Reads a recording file back. Throws RecordingFileError.
Recording readRecordingFile(const QString& path);

// The same from bytes already in memory (tests, the fuzzer).
Recording parseRecording(QByteArrayView bytes);

// "stepbox-12345678-20261217-180509.jsonl": the pad's serial number and the local start
// time, the name both programs suggest.
QString suggestedRecordingFileName(const RecordingHeader& header);

// The file's text for a recording, a few lines at a time: for writing and for tests.
QByteArray recordingHeaderLine(const RecordingHeader& header);
void appendReadingLine(QByteArray& out, const RecordedReading& reading);
QByteArray recordingEndLine(const Recording& recording);

} // namespace vantrelle::devices
