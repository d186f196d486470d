#include "common/persisted_store.h"

#include "vantrelle/core/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>

namespace vantrelle::console {

namespace {
// Two small records live here; anything this big is not ours, and reading it whole at
// start-up would only delay the first frame.
constexpr qint64 kMaxFileSize = 1024 * 1024;
} // namespace

std::shared_ptr<PersistedStore> PersistedStore::open(const QString& directory) {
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
        new PersistedStore(dir.filePath(QString::fromLatin1(kFileName))));
    store->load();
    return store;
}

PersistedStore::PersistedStore(QString filePath) : m_filePath(std::move(filePath)) {
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { writeToDisk(); });
    // The owner flushes at exit too; this covers a store that outlives the event loop.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_timer, [this] { flush(); });
}

PersistedStore::~PersistedStore() {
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
    if (m_dirty)
        writeToDisk();
    m_timer.stop();
}

void PersistedStore::writeToDisk() {
    m_timer.stop();
    const QByteArray bytes = QJsonDocument(m_records).toJson(QJsonDocument::Indented);
    QSaveFile file(m_filePath);
    QString failure;
    if (!file.open(QIODevice::WriteOnly)) {
        failure = file.errorString();
    } else if (file.write(bytes) != bytes.size() || !file.flush()) {
        // Flushed here on purpose: QSaveFile's commit() overlooks a write that fails while
        // it empties its buffer (a full disk), and would put the cut file in place.
        failure = file.errorString();
        file.cancelWriting();
    } else if (!file.commit()) {
        failure = file.errorString();
    }
    if (failure.isEmpty()) {
        m_dirty = false;
        m_failureLogged = false;
        ++m_diskWrites;
        return;
    }
    // The shown state stays as it is; say so once per run of failures, not on every move.
    if (!m_failureLogged) {
        m_failureLogged = true;
        logLine(QStringLiteral("Failed to save the settings to %1: %2").arg(m_filePath, failure));
    }
}

} // namespace vantrelle::console
