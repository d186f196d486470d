#include "console/common/elements/labels.h"

#include "console/theme/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QVBoxLayout>
#include <cmath>

namespace vantrelle::console {

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

QString isolatedText(const QString& text) {
    return QChar(0x2068) + text + QChar(0x2069); // FIRST STRONG ISOLATE ... POP
}

QString twoDecimals(double value) {
    if (std::round(value * 100) == 0)
        value = 0; // -0.004 and -0.0 alike
    return QLocale().toString(value, 'f', 2);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setLabelColor(label, color);
    return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
    return plainLabel(text, theme::captionFont(), theme::secondaryText, parent);
}

QLabel* valueLabel(const QString& text, QWidget* parent) {
    return plainLabel(text, theme::uiFont(16, QFont::Medium), theme::text, parent);
}

QWidget* propertyBox(const QString& caption, QWidget* value, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(captionLabel(caption, box));
    value->setParent(box);
    column->addWidget(value);
    return box;
}

namespace {
// The logo is drawn at 224 x 224: copies rendered at that size from its drawing (beside
// the 769-pixel original) for screens of one and of two device pixels per pixel, so that a
// first frame decodes a sixth of the pixels or less. Each copy is read once per process, and only
// when a screen needs it.
QPixmap logoPixmap(qreal devicePixelRatio) {
    static const QPixmap single(QStringLiteral(":/assets/images/logo-224x224-black.png"));
    if (devicePixelRatio <= 1.0)
        return single;
    static const QPixmap twice = [] {
        QPixmap pixmap(QStringLiteral(":/assets/images/logo-448x448-black.png"));
        pixmap.setDevicePixelRatio(2.0);
        return pixmap;
    }();
    return twice;
}
} // namespace

QLabel* faintLogo(QWidget* parent) {
    auto* logo = new QLabel(parent);
    logo->setFixedSize(224, 224);
    logo->setPixmap(logoPixmap(logo->devicePixelRatioF()));
    auto* fade = new QGraphicsOpacityEffect(logo);
    fade->setOpacity(0.25);
    logo->setGraphicsEffect(fade);
    return logo;
}

QLabel* infoIcon(const QString& toolTip, QWidget* parent) {
    QLabel* icon =
        theme::iconLabel(QStringLiteral("info_outline"), theme::secondaryText, 16, parent);
    icon->setToolTip(theme::plainToolTip(toolTip));
    return icon;
}

QWidget* pathLine(const QStringList& parts, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            row->addWidget(
                theme::iconLabel(QStringLiteral("chevron_right"), theme::secondaryText, 16, line));
        const bool last = i == parts.size() - 1;
        row->addWidget(plainLabel(parts[i], theme::uiFont(14, last ? QFont::Medium : QFont::Normal),
                                  last ? theme::text : theme::secondaryText, line));
    }
    row->addStretch(1);
    return line;
}

} // namespace vantrelle::console
