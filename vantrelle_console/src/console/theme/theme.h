#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QString>

class QAbstractButton;
class QApplication;
class QLabel;
class QWidget;

namespace vantrelle::console {
enum class ThemeBrightness; // theme/theme_cubit.h
}

// The look of the program: colour tokens, fonts, Material icons by name, and the
// application palette and style sheet built from them.
namespace vantrelle::console::theme {

// Colour tokens. They hold in both brightnesses.
inline const QColor accent{0x3A, 0xA7, 0xDF};
inline const QColor background{0x15, 0x17, 0x1D};
inline const QColor surface{0x1E, 0x21, 0x2A};       // cards, dialogs, sidebar
inline const QColor secondaryText{0xBA, 0xBA, 0xBA}; // and field outlines
inline const QColor text{0xFF, 0xFF, 0xFF};
inline const QColor divider{0xFF, 0xFF, 0xFF, 0x19};
inline const QColor error{0xFF, 0x00, 0x00};
// Muted text and unselected controls ("Checking for devices...", the log).
inline const QColor muted{0xFF, 0xFF, 0xFF, 0xB3};
// The fill of secondary buttons ("UNDO", "CANCEL").
inline const QColor subtleFill{0xFF, 0xFF, 0xFF, 0x1A};
// Status marks.
inline const QColor green{0x00, 0xFF, 0x00};
inline const QColor amber{0xFF, 0xB8, 0x00};

// Geometry shared by the common elements.
inline constexpr int cornerRadius = 8;
// The margin around a page's content (the settings, firmware and sensors pages).
inline constexpr int pagePadding = 24;

// Font families as registered by loadFonts().
inline constexpr auto uiFamily = "Rubik";
inline constexpr auto monoFamily = "Ubuntu Sans Mono";
inline constexpr auto iconFamily = "Material Icons";

// Registers the bundled fonts from the resources. Safe to call more than once; the
// first call does the work. Returns false when a font could not be registered.
bool loadFonts();

// Sizes are logical pixels, like every other measure of the screens.
QFont uiFont(int pixelSize = 14, QFont::Weight weight = QFont::Normal);
QFont monoFont(int pixelSize = 13);
// Page and dialog titles.
QFont titleFont();
// Card titles.
QFont cardTitleFont();
// Small upper-case captions above values ("SERIAL NUMBER"); callers give the text in
// upper case.
QFont captionFont();

// A Material icon by its name in assets/fonts/MaterialIcons/MaterialIcons-Regular.codepoints
// (for example "devices", "system_update", "language", "support", "settings",
// "first_page", "last_page", "chevron_left", "chevron_right", "arrow_back", "refresh",
// "warning", "check", "check_circle", "error", "info_outline", "usb", "save", "undo",
// "edit", "add", "remove", "close", "minimize", "crop_square", "filter_none").
// The icon is drawn at whatever size it is asked for, sharp on high-density screens;
// `size` is only the size it reports as its own. Its disabled form is faded. An unknown
// name gives a null icon and a warning.
QIcon materialIcon(const QString& name, const QColor& color = text, int size = 24);

// A tooltip that shows `text` exactly. Qt renders a tooltip as markup whenever it looks
// like markup, so text from a pad ("<b>x</b>") is escaped and marked as rich text.
QString plainToolTip(const QString& text);
QPixmap materialPixmap(const QString& name, const QColor& color, int size,
                       qreal devicePixelRatio = 1.0);
// A fixed-size label showing the icon (status marks, card titles).
QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent = nullptr);
bool hasMaterialIcon(const QString& name);

// The palette of a brightness: derived from the accent colour, then overridden by the
// tokens, so that only the derived colours differ between light and dark.
QPalette palette(ThemeBrightness brightness);
// Application-wide style sheet: buttons, icon buttons, tooltips, scrollbars of text
// fields, dialogs.
QString styleSheet();
// Loads the fonts, then sets the application's font, palette and style sheet.
void applyTheme(QApplication& app, ThemeBrightness brightness);

// The card look (surface colour, divider border, rounded corners) filling `widget`.
void paintCard(QWidget* widget);

// Button looks. Every QPushButton is primary (accent filled) unless given another kind.
enum class ButtonKind { primary, subtle, danger, text };
void setButtonKind(QAbstractButton* button, ButtonKind kind);

} // namespace vantrelle::console::theme
