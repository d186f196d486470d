/*
 * Builds the themed labels and small label groups by factory functions, each returning a new
 * widget under the given parent. Most text goes through plainLabel, which sets font and colour;
 * captionLabel and valueLabel fix those to theme values, and propertyBox stacks a caption above a
 * given value widget.
 */
#include "common/elements/labels.h"

#include "theme/theme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

namespace vantrelle::console {

void setLabelColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so characters that look like markup are shown as typed rather than as rich text.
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
    // The box takes over the value widget, so the caller must not parent it elsewhere.
    value->setParent(box);
    column->addWidget(value);
    return box;
}

namespace {
// Decoded once per process: decoding the large logo is most of what a first frame costs.
const QPixmap& logoPixmap() {
    static const QPixmap pixmap =
        QPixmap(QStringLiteral(":/assets/images/logo-769x769-black.png"))
            .scaled(224, 224, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}
} // namespace

QLabel* faintLogo(QWidget* parent) {
    auto* logo = new QLabel(parent);
    // Matches the 224 by 224 size the pixmap is scaled to, so the label neither crops nor leaves
    // room.
    logo->setFixedSize(224, 224);
    logo->setPixmap(logoPixmap());
    auto* fade = new QGraphicsOpacityEffect(logo);
    fade->setOpacity(0.25);
    logo->setGraphicsEffect(fade);
    return logo;
}

QLabel* infoIcon(const QString& toolTip, QWidget* parent) {
    QLabel* icon = theme::iconLabel(QStringLiteral("info_outline"), theme::secondaryText, 16, parent);
    icon->setToolTip(theme::plainToolTip(toolTip));
    return icon;
}

QWidget* pathLine(const QStringList& parts, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // A chevron goes between parts, never before the first; {"A", "B", "C"} gives A › B › C with
    // only C in medium weight and primary colour. An empty list leaves just the stretch.
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            row->addWidget(theme::iconLabel(QStringLiteral("chevron_right"), theme::secondaryText,
                                            16, line));
        const bool last = i == parts.size() - 1;
        row->addWidget(plainLabel(parts[i], theme::uiFont(14, last ? QFont::Medium : QFont::Normal),
                                  last ? theme::text : theme::secondaryText, line));
    }
    // The stretch keeps the parts packed to the left edge.
    row->addStretch(1);
    return line;
}

} // namespace vantrelle::console
