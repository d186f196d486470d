#include "console/app/window_placement.h"

#include "console/common/persisted_store.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace vantrelle::console {

QJsonObject toJson(const WindowPlacement& placement) {
    return QJsonObject{
        {QStringLiteral("screen"), placement.screen},
        {QStringLiteral("x"), placement.geometry.x()},
        {QStringLiteral("y"), placement.geometry.y()},
        {QStringLiteral("width"), placement.geometry.width()},
        {QStringLiteral("height"), placement.geometry.height()},
        {QStringLiteral("maximized"), placement.maximized},
    };
}

std::optional<WindowPlacement> windowPlacementFromJson(const QJsonObject& record) {
    const QJsonValue screen = record.value(QStringLiteral("screen"));
    const QJsonValue maximized = record.value(QStringLiteral("maximized"));
    if (!screen.isString() || !maximized.isBool())
        return std::nullopt;
    int numbers[4] = {};
    const char* const keys[] = {"x", "y", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        const QJsonValue value = record.value(QLatin1String(keys[i]));
        // Whole numbers in a range any desktop fits in; anything else was not written by us.
        // The range comes first: converting a number outside int's range is undefined.
        const double number = value.toDouble();
        if (!value.isDouble() || !(std::abs(number) <= 100000) || number != std::trunc(number))
            return std::nullopt;
        numbers[i] = static_cast<int>(number);
    }
    if (numbers[2] <= 0 || numbers[3] <= 0)
        return std::nullopt;
    return WindowPlacement{screen.toString(), QRect(numbers[0], numbers[1], numbers[2], numbers[3]),
                           maximized.toBool()};
}

namespace {

// `size` within the screen's free area where it can be, never below the minimum.
QSize fitted(QSize size, const QRect& area, QSize minimumSize) {
    return size.boundedTo(area.size()).expandedTo(minimumSize);
}

QRect centred(QSize size, const QRect& area) {
    QRect frame(QPoint(), size);
    frame.moveCenter(area.center());
    return frame;
}

// Moves `frame` the least distance that puts it inside `area`; a frame larger than the
// area keeps its top-left corner in it, so the title bar stays reachable.
QRect keptInside(QRect frame, const QRect& area) {
    frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    return frame;
}

} // namespace

WindowPlacement placeWindow(const std::optional<WindowPlacement>& saved,
                            const std::vector<ScreenArea>& screens, const ScreenArea& fallback,
                            QSize defaultSize, QSize minimumSize) {
    if (!saved)
        return WindowPlacement{fallback.name,
                               centred(fitted(defaultSize, fallback.available, minimumSize),
                                       fallback.available),
                               false};
    const auto same = std::find_if(screens.begin(), screens.end(),
                                   [&](const ScreenArea& s) { return s.name == saved->screen; });
    if (same == screens.end())
        return WindowPlacement{
            fallback.name,
            centred(fitted(saved->geometry.size(), fallback.available, minimumSize),
                    fallback.available),
            saved->maximized};
    const QRect frame(saved->geometry.topLeft(),
                      fitted(saved->geometry.size(), same->available, minimumSize));
    return WindowPlacement{same->name, keptInside(frame, same->available), saved->maximized};
}

namespace {

// Writes the window's placement to the store whenever it moves, resizes or changes
// state. The store gathers bursts (a drag) into one disk write.
class PlacementKeeper : public QObject {
public:
    PlacementKeeper(QWidget& window, std::shared_ptr<PersistedStore> store)
        : QObject(&window), m_window(window), m_store(std::move(store)) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
             event->type() == QEvent::WindowStateChange))
            save();
        return false;
    }

private:
    void save() {
        // A minimised window says nothing about where it should open; a hidden one is
        // closing and has already said it.
        if (!m_window.isVisible() || m_window.isMinimized())
            return;
        WindowPlacement placement;
        // Its normal frame also while maximised: that is what "restore" goes back to.
        placement.geometry = m_window.normalGeometry();
        placement.maximized = m_window.isMaximized();
        QScreen* screen = QGuiApplication::screenAt(m_window.geometry().center());
        if (!screen)
            screen = m_window.screen();
        placement.screen = screen ? screen->name() : QString();
        if (placement.geometry.isValid())
            m_store->write(QString::fromLatin1(kWindowPlacementKey), toJson(placement));
    }

    QWidget& m_window;
    std::shared_ptr<PersistedStore> m_store;
};

} // namespace

void showWindowWhereItWas(QWidget& window, const std::shared_ptr<PersistedStore>& store,
                          QSize defaultSize) {
    QScreen* home = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (home) {
        std::vector<ScreenArea> screens;
        for (QScreen* screen : QGuiApplication::screens())
            screens.push_back({screen->name(), screen->availableGeometry()});
        std::optional<WindowPlacement> saved;
        if (const auto record = store->read(QString::fromLatin1(kWindowPlacementKey)))
            saved = windowPlacementFromJson(*record);
        const WindowPlacement place =
            placeWindow(saved, screens, {home->name(), home->availableGeometry()}, defaultSize,
                        window.minimumSize());
        window.setGeometry(place.geometry);
        new PlacementKeeper(window, store);
        if (place.maximized) {
            window.showMaximized();
            return;
        }
    } else {
        window.resize(defaultSize);
        new PlacementKeeper(window, store);
    }
    window.show();
}

} // namespace vantrelle::console
