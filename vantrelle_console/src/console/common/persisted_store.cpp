#include "console/common/persisted_store.h"

#include "vantrelle/core/blocking_call.h"
#include "vantrelle/core/file_replace.h"
#include "vantrelle/core/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTemporaryFile>
#include <algorithm>
#include <mutex>

namespace vantrelle::console {

namespace {
// Two small records live here; anything this big is not ours, and reading it whole at
// start-up would only delay the first frame.
constexpr qint64 kMaxFileSize = 1024 * 1024;
} // namespace

// The file and the order of writes to it, shared with the blocking-call threads. Writes
// are numbered when their bytes are taken; one that comes to the disk after a newer one
// (a flush at exit overtaking a background write) is dropped instead of undoing it.
class PersistedStore::Disk {
public:
    Disk(QString path, FileWriter writer) : m_path(std::move(path)), m_writer(std::move(writer)) {}

    WriteResult replace(const QByteArray& bytes, quint64 sequence) {
        const std::lock_guard lock(m_mutex);
        if (sequence <= m_newestTaken)
            return {Outcome::Superseded, {}};
        m_newestTaken = sequence;
        QString failure = m_writer(m_path, bytes);
        if (failure.isEmpty())
            return {Outcome::Written, {}};
        return {Outcome::Failed, std::move(failure)};
    }

private:
    const QString m_path;
    const FileWriter m_writer;
    std::mutex m_mutex;
    quint64 m_newestTaken = 0;
};

QString PersistedStore::replaceFile(const QString& path, const QByteArray& bytes) {
    try {
        vantrelle::replaceFile(path, bytes);
    } catch (const FileWriteException& error) {
        return error.reason();
    }
    return {};
}

std::shared_ptr<PersistedStore> PersistedStore::open(const QString& directory, FileWriter writer) {
    if (directory.isEmpty())
        throw PersistedStoreException(QStringLiteral("No directory was given for the settings"));
    const QDir dir(directory);
    if (!dir.mkpath(QStringLiteral(".")))
        throw PersistedStoreException(
            QStringLiteral("Cannot create the settings directory %1").arg(directory));
    // Finding out at the first real write would be too late to tell the user; a file that
    // can be created here is what the atomic replacement needs later.
    QTemporaryFile probe(dir.filePath(QStringLiteral("probe-XXXXXX.tmp")));
    if (!probe.open())
        throw PersistedStoreException(
            QStringLiteral("Cannot write to the settings directory %1: %2")
                .arg(directory, probe.errorString()));
    probe.close();

    std::shared_ptr<PersistedStore> store(
        new PersistedStore(dir.filePath(QString::fromLatin1(kFileName)), std::move(writer)));
    store->load();
    return store;
}

PersistedStore::PersistedStore(QString filePath, FileWriter writer)
    : m_filePath(std::move(filePath)),
      m_disk(std::make_shared<Disk>(m_filePath, writer ? std::move(writer) : replaceFile)),
      m_self(std::make_shared<PersistedStore*>(this)) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { writeInBackground(); });
    // The owner flushes at exit too; this covers a store that outlives the event loop.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_timer, [this] { flush(); });
}

PersistedStore::~PersistedStore() {
    *m_self = nullptr; // a write that completes later finds nobody
    flush();
}

void PersistedStore::load() {
    QFile file(m_filePath);
    if (!file.exists())
        return;
    const auto giveUp = [this](const QString& reason) {
        logLine(QStringLiteral("The saved settings in %1 were not used (%2); starting from the "
                               "initial settings.")
                    .arg(m_filePath, reason));
    };
    if (file.size() > kMaxFileSize)
        return giveUp(QStringLiteral("the file is too large"));
    if (!file.open(QIODevice::ReadOnly))
        return giveUp(file.errorString());
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kMaxFileSize), &error);
    if (error.error != QJsonParseError::NoError)
        return giveUp(error.errorString());
    if (!document.isObject())
        return giveUp(QStringLiteral("not a JSON object"));
    m_records = document.object();
}

std::optional<QJsonObject> PersistedStore::read(const QString& key) const {
    const QJsonValue value = m_records.value(key);
    if (!value.isObject())
        return std::nullopt;
    return value.toObject();
}

void PersistedStore::write(const QString& key, QJsonObject record) {
    QJsonValue value(std::move(record));
    if (!m_dirty && m_records.value(key) == value)
        return;
    m_records.insert(key, std::move(value));
    m_dirty = true;
    schedule();
}

void PersistedStore::schedule() {
    if (!m_timer.isActive())
        m_pendingSince.start();
    const qint64 untilDeadline = kMaxDelayMs - m_pendingSince.elapsed();
    m_timer.start(int(std::clamp<qint64>(untilDeadline, 0, kQuietMs)));
}

void PersistedStore::flush() {
    m_timer.stop();
    m_writeAgain = false;
    if (!m_dirty)
        return;
    m_dirty = false;
    const quint64 sequence = ++m_lastSequence;
    // Waits for a write in flight; that older one can no longer land after this.
    finishWrite(sequence,
                m_disk->replace(QJsonDocument(m_records).toJson(QJsonDocument::Indented), sequence));
}

void PersistedStore::writeInBackground() {
    if (m_writeInFlight) {
        m_writeAgain = true; // one write at a time; the next takes everything since
        return;
    }
    if (!m_dirty)
        return;
    m_dirty = false;
    m_writeInFlight = true;
    const quint64 sequence = ++m_lastSequence;
    watchApplication();
    runOnBlockingThread([disk = m_disk, self = m_self, sequence,
                         bytes = QJsonDocument(m_records).toJson(QJsonDocument::Indented)] {
        postToApplicationThread(
            [self, sequence, result = disk->replace(bytes, sequence)] {
                if (PersistedStore* store = *self) // read on the UI thread only
                    store->backgroundWriteDone(sequence, result);
            });
    });
}

void PersistedStore::backgroundWriteDone(quint64 sequence, const WriteResult& result) {
    m_writeInFlight = false;
    finishWrite(sequence, result);
    if (std::exchange(m_writeAgain, false))
        writeInBackground();
}

void PersistedStore::finishWrite(quint64 sequence, const WriteResult& result) {
    switch (result.outcome) {
    case Outcome::Written:
        ++m_diskWrites;
        m_failureLogged = false;
        break;
    case Outcome::Superseded:
        break;
    case Outcome::Failed:
        // Only the newest write's failure counts: an older one is made good by whatever
        // was written after it.
        if (sequence != m_lastSequence)
            break;
        m_dirty = true; // memory stays as it is; the next write takes it all again
        // Said once per run of failures, not on every move.
        if (!m_failureLogged) {
            m_failureLogged = true;
            logLine(QStringLiteral("Failed to save the settings to %1: %2")
                        .arg(m_filePath, result.failure));
        }
        break;
    }
}

} // namespace vantrelle::console
