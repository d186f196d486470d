#pragma once

#include "vantrelle/core/errors.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace vantrelle::console {

// The store's directory cannot be created or written: start-up cannot keep settings.
class PersistedStoreException : public RecoverableError {
public:
    explicit PersistedStoreException(QString message)
        : RecoverableError(QStringLiteral("PersistedStoreException"), std::move(message)) {}
};

// The settings that survive a restart: one JSON object per key, all kept in one JSON file
// in the application data directory. Reads come from memory. Writes update memory at once
// and reach the disk a little later in one atomic file replacement, so that a drag that
// writes on every pointer move costs one file write per pause, and a crash never leaves a
// half-written file. The file is written on a blocking-call thread: a slow or stuck disk
// never freezes the window. Lives on the UI thread; open it once the QApplication exists
// (its timer, its write completions and the flush at quit need the event loop).
class PersistedStore {
public:
    static constexpr auto kFileName = "state.json";
    // A burst of writes is written once it has been quiet this long...
    static constexpr int kQuietMs = 100;
    // ...but a change never waits longer than this for the disk, even while writes go on.
    static constexpr int kMaxDelayMs = 1000;

    // Replaces the file at `path` with `bytes`; an empty text on success, else the reason.
    // Runs on a blocking-call thread.
    using FileWriter = std::function<QString(const QString& path, const QByteArray& bytes)>;
    // The writer every store uses unless told otherwise: the checked atomic replacement.
    static QString replaceFile(const QString& path, const QByteArray& bytes);

    // Creates `directory` when needed and checks that files can be written there; throws
    // PersistedStoreException otherwise. A missing, unreadable or corrupt state file gives
    // an empty store; that file stays untouched until the first write replaces it.
    static std::shared_ptr<PersistedStore> open(const QString& directory,
                                                FileWriter writer = replaceFile);

    ~PersistedStore();
    PersistedStore(const PersistedStore&) = delete;
    PersistedStore& operator=(const PersistedStore&) = delete;

    // The record under `key`, if there is one and it is an object.
    std::optional<QJsonObject> read(const QString& key) const;
    // Replaces the record under `key`; the disk follows shortly (see flush). A failed disk
    // write leaves memory as written; it is logged once and retried with the next write.
    void write(const QString& key, QJsonObject record);
    // Writes pending changes now, on the calling thread, after any write in flight. Called
    // at exit (and by the destructor), when nothing is left to keep drawing.
    void flush();

    QString filePath() const { return m_filePath; }
    // How many times the file has been replaced since opening, for diagnostics and tests.
    int diskWriteCount() const { return m_diskWrites; }
    // Writes handed to the disk so far, landed or still on their way.
    int writesStarted() const { return int(m_lastSequence); }

private:
    class Disk;
    enum class Outcome { Written, Superseded, Failed };
    struct WriteResult {
        Outcome outcome;
        QString failure;
    };

    PersistedStore(QString filePath, FileWriter writer);
    void load();
    void schedule();
    void writeInBackground();
    void backgroundWriteDone(quint64 sequence, const WriteResult& result);
    void finishWrite(quint64 sequence, const WriteResult& result);

    QString m_filePath;
    QJsonObject m_records;
    bool m_dirty = false; // memory holds changes no write has taken yet
    bool m_failureLogged = false;
    bool m_writeInFlight = false;
    bool m_writeAgain = false; // the timer fired while a write was in flight
    quint64 m_lastSequence = 0;
    int m_diskWrites = 0;
    std::shared_ptr<Disk> m_disk;
    // Shared with the writes in flight; cleared when the store goes. UI thread only.
    std::shared_ptr<PersistedStore*> m_self;
    QTimer m_timer;
    QElapsedTimer m_pendingSince;
};

} // namespace vantrelle::console
