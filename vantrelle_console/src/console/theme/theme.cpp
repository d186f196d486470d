/*
 * Provides the program's look: it registers the bundled fonts, reads a name-to-code-point table
 * for the Material icon font, and draws icons as glyphs of that font through GlyphIconEngine. It
 * also builds the palette and the style sheet that applyTheme installs on the application. The
 * code-point table and the font registrations are function-local statics, filled on first use and
 * reused afterwards. materialIcon looks a name up in the table and makes sure the fonts are
 * registered before it wraps the glyph in an icon.
 */
#include "console/theme/theme.h"

#include "console/theme/theme_cubit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace vantrelle::console::theme {

namespace {

// loadFonts registers these; the last one is the icon family that GlyphIconEngine draws with.
const char* const kFontFiles[] = {
    ":/assets/fonts/Rubik/Rubik-Regular.ttf",
    ":/assets/fonts/Rubik/Rubik-Medium.ttf",
    ":/assets/fonts/Rubik/Rubik-Bold.ttf",
    ":/assets/fonts/MaterialIcons/MaterialIcons-Regular.ttf",
};

// The table is built once, on the first call. If the resource cannot be opened it stays empty, so
// every icon lookup fails afterwards.
const QHash<QString, char32_t>& codepoints() {
    static const QHash<QString, char32_t> table = [] {
        QHash<QString, char32_t> result;
        QFile file(":/assets/fonts/MaterialIcons/MaterialIcons-Regular.codepoints");
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("Material icon code points are missing from the resources");
            return result;
        }
        // Read whole and cut in place: "name hex" on each of some two thousand lines, and
        // this runs while the first window is being built.
        const QByteArray text = file.readAll();
        const QByteArrayView all(text);
        // One slot per newline, plus one for a last line without a newline.
        result.reserve(all.count('\n') + 1);
        for (qsizetype start = 0; start < all.size();) {
            qsizetype end = all.indexOf('\n', start);
            // The last line may have no newline; it then runs to the end of the text.
            if (end < 0)
                end = all.size();
            // Trimming drops surrounding whitespace, including a trailing carriage return.
            const QByteArrayView line = all.sliced(start, end - start).trimmed();
            start = end + 1;
            const qsizetype space = line.indexOf(' ');
            // Skips lines with no space, and lines where the space is first and so the name would
            // be empty.
            if (space <= 0)
                continue;
            bool ok = false;
            // The part after the first space is read as hexadecimal; for example, "abc 1f" gives
            // the name "abc" and the code 0x1F. A line that does not parse is skipped, and a
            // repeated name keeps its last code.
            const uint code = line.sliced(space + 1).toUInt(&ok, 16);
            if (ok)
                result.insert(QString::fromLatin1(line.first(space)), char32_t(code));
        }
        return result;
    }();
    return table;
}

// Draws one glyph of the icon font, so that the icon stays sharp at any size and
// device pixel ratio instead of scaling a bitmap.
class GlyphIconEngine : public QIconEngine {
public:
    // fromUcs4 turns the code point into a QString; a code point above the Basic Multilingual
    // Plane becomes a surrogate pair.
    GlyphIconEngine(char32_t glyph, QColor color, int size)
        : m_glyph(QString::fromUcs4(&glyph, 1)), m_color(color), m_size(size) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QFont font(QString::fromLatin1(iconFamily));
        // The glyph's pixel size is the smaller side of the rectangle, at least 1; a 24x16
        // rectangle draws at 16 px. NoFontMerging keeps Qt from drawing a missing glyph from
        // another font.
        font.setPixelSize(qMax(1, qMin(rect.width(), rect.height())));
        font.setStyleStrategy(QFont::NoFontMerging);
        QColor color = m_color;
        // The disabled form keeps the colour but scales its opacity to 38 %.
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.38f);
        // Saving and restoring leaves the caller's painter as it was.
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(rect, Qt::AlignCenter, m_glyph);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // Serves the unscaled request through scaledPixmap at scale 1.
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon asks for `size` in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        // The pixmap has the requested device pixels, and painting happens in logical units. At
        // scale 2, a 48x48 request paints into a 24x24 logical rectangle that covers the whole
        // pixmap.
        QPixmap pixmap(size);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), (QSizeF(size) / scale).toSize()), mode, state);
        return pixmap;
    }

    // Any requested size is served as is, since the glyph is drawn fresh each time.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        // m_size is the only size reported, and it is the one callers pass as the icon's own size.
        return {QSize(m_size, m_size)};
    }

    // A clone copies the glyph, colour and size, and QIcon detaches copies through it.
    QIconEngine* clone() const override { return new GlyphIconEngine(*this); }
    QString key() const override { return QStringLiteral("vantrelle-glyph"); }

private:
    QString m_glyph;
    QColor m_color;
    int m_size;
};

// Gives the colour as "#AARRGGBB", so the alpha survives into the style sheet.
QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// Blends `over` onto `under` with the given weight of `over`.
QColor mix(const QColor& under, const QColor& over, qreal weight) {
    // Interpolates each channel linearly: weight 0 gives under, and weight 1 gives over. For
    // example, red 0.2 under and 0.6 over at weight 0.25 gives 0.3. The result is always opaque.
    return QColor::fromRgbF(under.redF() + (over.redF() - under.redF()) * weight,
                            under.greenF() + (over.greenF() - under.greenF()) * weight,
                            under.blueF() + (over.blueF() - under.blueF()) * weight);
}

} // namespace

// The fonts are registered once; later calls return the first result, so a font that failed is not
// tried again.
bool loadFonts() {
    static const bool loaded = [] {
        bool all = true;
        for (const char* path : kFontFiles) {
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(path)) < 0) {
                qWarning("font %s could not be registered", path);
                all = false;
            }
        }
        return all;
    }();
    return loaded;
}

// An empty tooltip stays empty. Other text is escaped and wrapped in <qt>, so "<b>x</b>" becomes
// "<qt>&lt;b&gt;x&lt;/b&gt;</qt>" and is shown literally.
QString plainToolTip(const QString& text) {
    if (text.isEmpty())
        return text;
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QFont uiFont(int pixelSize, QFont::Weight weight) {
    QFont font(QString::fromLatin1(uiFamily));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monoFont(int pixelSize) {
    // Only the log uses it, so it is registered when first asked for, off the start-up path.
    static const bool registered = [] {
        bool all = true;
        for (const char* path :
             {":/assets/fonts/UbuntuSansMono/ubuntu-sans-mono-latin-400-normal.woff",
              ":/assets/fonts/UbuntuSansMono/ubuntu-sans-mono-latin-700-normal.woff"})
            all &= QFontDatabase::addApplicationFont(QString::fromLatin1(path)) >= 0;
        return all;
    }();
    Q_UNUSED(registered);
    QFont font(QString::fromLatin1(monoFamily));
    // Without the bundled font, any fixed-pitch font still keeps the log's columns.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    return font;
}

QFont titleFont() {
    return uiFont(20, QFont::Medium);
}

QFont cardTitleFont() {
    return uiFont(16, QFont::Medium);
}

QFont captionFont() {
    QFont font = uiFont(11, QFont::Medium);
    // The absolute spacing adds 1 logical pixel between the letters of the small captions.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);
    return font;
}

bool hasMaterialIcon(const QString& name) {
    // Lets callers test a name without the warning that materialIcon gives for an unknown one.
    return codepoints().contains(name);
}

QIcon materialIcon(const QString& name, const QColor& color, int size) {
    const auto found = codepoints().constFind(name);
    // An unknown name gives a null QIcon after a warning.
    if (found == codepoints().constEnd()) {
        qWarning("unknown Material icon \"%s\"", qPrintable(name));
        return {};
    }
    // The icon family must be registered before the engine paints; this holds even when an icon is
    // made before applyTheme runs.
    loadFonts();
    return QIcon(new GlyphIconEngine(*found, color, size));
}

QPixmap materialPixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio) {
    // The icon's pixmap is size x size logical pixels at the given device pixel ratio.
    return materialIcon(name, color, size).pixmap(QSize(size, size), devicePixelRatio);
}

QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size, size);
    // The pixmap uses the label's device pixel ratio when it is created, and the label is fixed to
    // the icon's size.
    label->setPixmap(materialPixmap(name, color, size, label->devicePixelRatioF()));
    return label;
}

QPalette palette(ThemeBrightness brightness) {
    const bool dark = brightness == ThemeBrightness::dark;

    // The scheme derived from the accent colour: a neutral tinted with the accent,
    // light or dark. The tokens below replace most of it.
    const QColor neutral = dark ? QColor(0x12, 0x13, 0x16) : QColor(0xFB, 0xFC, 0xFE);
    const QColor onNeutral = dark ? QColor(0xE3, 0xE2, 0xE6) : QColor(0x1A, 0x1C, 0x1E);
    QPalette p;
    p.setColor(QPalette::AlternateBase, mix(neutral, accent, 0.08));
    // With the light brightness, Light is the neutral itself, because the weight is 0.
    p.setColor(QPalette::Light, mix(neutral, onNeutral, dark ? 0.30 : 0.0));
    p.setColor(QPalette::Midlight, mix(neutral, onNeutral, dark ? 0.22 : 0.08));
    p.setColor(QPalette::Mid, mix(neutral, onNeutral, 0.35));
    p.setColor(QPalette::Dark, mix(neutral, onNeutral, dark ? 0.05 : 0.55));
    p.setColor(QPalette::Shadow, dark ? QColor(Qt::black) : mix(neutral, onNeutral, 0.75));
    p.setColor(QPalette::BrightText, dark ? QColor(0xFF, 0xB4, 0xAB) : QColor(0xBA, 0x1A, 0x1A));
    p.setColor(QPalette::LinkVisited, dark ? accent.lighter(130) : accent.darker(130));
    p.setColor(QPalette::ToolTipBase, onNeutral);
    p.setColor(QPalette::ToolTipText, neutral);

    // The tokens, the same in both brightnesses.
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Button, surface);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::PlaceholderText, secondaryText);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, accent);

    // Only these three text roles of the Disabled group are faded to 38 % opacity; the other
    // groups keep full text.
    QColor disabledText = text;
    disabledText.setAlphaF(0.38f);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

QString styleSheet() {
    // Returns a copy of the colour with its alpha replaced, so the tokens themselves are not
    // changed.
    const auto faded = [](QColor color, float alpha) {
        color.setAlphaF(alpha);
        return color;
    };
    const QList<std::pair<QString, QColor>> colours = {
        {"text", text},
        {"divider", divider},
        {"accent", accent},
        {"accent-hover", accent.lighter(112)},
        {"accent-pressed", accent.darker(115)},
        {"subtle", subtleFill},
        {"subtle-hover", faded(subtleFill, 0.16f)},
        {"error", error},
        {"error-hover", error.lighter(120)},
        {"hover", faded(text, 0.08f)},
        {"pressed", faded(text, 0.16f)},
        {"disabled-fill", faded(text, 0.12f)},
        {"disabled-text", faded(text, 0.38f)},
        {"outline", secondaryText},
        {"surface", surface},
        {"thumb", faded(text, 0.3f)},
    };
    QString sheet = QStringLiteral(R"(
QToolTip {
    color: {text}; background-color: #2B2F3A; border: 1px solid {divider};
    border-radius: 4px; padding: 4px 8px;
}
QPushButton {
    color: {text}; background-color: {accent}; border: none; border-radius: 4px;
    padding: 0px 16px; min-height: 36px; font-weight: 500;
}
/* Focus shows as the hover fill: a ring would stay on a button after every click. */
QPushButton:hover, QPushButton:focus { background-color: {accent-hover}; }
QPushButton:pressed { background-color: {accent-pressed}; }
QPushButton[kind="subtle"] { background-color: {subtle}; }
QPushButton[kind="subtle"]:hover, QPushButton[kind="subtle"]:focus {
    background-color: {subtle-hover};
}
QPushButton[kind="subtle"]:pressed { background-color: {pressed}; }
QPushButton[kind="danger"] { background-color: {error}; }
QPushButton[kind="danger"]:hover, QPushButton[kind="danger"]:focus {
    background-color: {error-hover};
}
QPushButton[kind="text"] { background-color: transparent; color: {accent}; }
QPushButton[kind="text"]:hover, QPushButton[kind="text"]:focus { background-color: {hover}; }
QPushButton:disabled, QPushButton[kind="subtle"]:disabled, QPushButton[kind="danger"]:disabled {
    background-color: {disabled-fill}; color: {disabled-text};
}
QPushButton[kind="text"]:disabled { background-color: transparent; color: {disabled-text}; }
QToolButton {
    color: {text}; background-color: transparent; border: none; border-radius: 4px;
    padding: 4px;
}
QToolButton:hover, QToolButton:focus { background-color: {hover}; }
QToolButton:pressed { background-color: {pressed}; }
QLineEdit, QPlainTextEdit, QTextEdit {
    color: {text}; background-color: transparent; border: 1px solid {outline};
    border-radius: 4px; padding: 4px 8px;
    selection-background-color: {accent}; selection-color: {text};
}
QLineEdit { min-height: 28px; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid {accent}; }
QLineEdit[error="true"] { border: 1px solid {error}; }
/* A ring in the outline colour; the chosen one filled with the accent, dot and ring. */
QRadioButton { color: {text}; spacing: 8px; }
QRadioButton::indicator {
    width: 14px; height: 14px; border: 2px solid {outline}; border-radius: 9px;
    background-color: transparent;
}
QRadioButton::indicator:hover, QRadioButton::indicator:focus { border-color: {accent}; }
QRadioButton::indicator:checked {
    border-color: {accent};
    background-color: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
        stop: 0 {accent}, stop: 0.55 {accent}, stop: 0.62 transparent);
}
QRadioButton:disabled { color: {disabled-text}; }
QRadioButton::indicator:disabled { border-color: {disabled-text}; }
QRadioButton::indicator:checked:disabled {
    background-color: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
        stop: 0 {disabled-text}, stop: 0.55 {disabled-text}, stop: 0.62 transparent);
}
QMessageBox { background-color: {surface}; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 2px; }
QScrollBar::handle { background-color: {thumb}; border-radius: 2px; }
QScrollBar::handle:vertical { min-height: 24px; }
QScrollBar::handle:horizontal { min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)");
    // Each "{name}" placeholder becomes that colour in "#AARRGGBB". The closing brace is part of
    // the match, so "{accent}" never matches inside "{accent-hover}", and the plain braces of the
    // CSS rules are never matched.
    for (const auto& [name, colour] : colours)
        sheet.replace('{' + name + '}', css(colour));
    return sheet;
}

void applyTheme(QApplication& app, ThemeBrightness brightness) {
    // The fonts are registered before the application font names their family; the palette and
    // style sheet follow.
    loadFonts();
    app.setFont(uiFont());
    app.setPalette(palette(brightness));
    app.setStyleSheet(styleSheet());
}

void paintCard(QWidget* widget) {
    // A QPainter on a widget is only valid while that widget paints, so this belongs in the
    // widget's paintEvent.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(divider, 1));
    painter.setBrush(surface);
    // Half a pixel in, so that the 1-wide border falls on whole pixels.
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius,
                            cornerRadius);
}

void setButtonKind(QAbstractButton* button, ButtonKind kind) {
    // The names are indexed by the enum's value, so their order must match the order of
    // ButtonKind.
    static const char* const names[] = {"primary", "subtle", "danger", "text"};
    button->setProperty("kind", QString::fromLatin1(names[static_cast<int>(kind)]));
    // Property selectors of the style sheet are matched at polish time only.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

} // namespace vantrelle::console::theme
