#pragma once

#include "console/theme/theme.h"
#include "console/theme/theme_cubit.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <vector>

namespace vantrelle::console::testing {

// The program's look, as the application sets it at start-up.
inline void applyDarkTheme() {
    theme::applyTheme(*static_cast<QApplication*>(QCoreApplication::instance()),
                      ThemeBrightness::dark);
}

// What a widget draws, as an image at device pixel ratio 1. With VANTRELLE_SCREENSHOT_DIR
// set, the image is also written there as <name>.png, to be looked at.
inline QImage render(QWidget* widget, const QString& name) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QString dir = qEnvironmentVariable("VANTRELLE_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

// Colours compare within a small tolerance: antialiasing and blending round.
inline bool near(const QColor& a, const QColor& b, int tolerance = 6) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Every region a widget is asked to paint, from its creation on.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* widget) { widget->installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

} // namespace vantrelle::console::testing
