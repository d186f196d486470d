/*
 * Tests the theme: both brightness palettes share the fixed colour tokens and differ in derived
 * roles. Applying the theme installs the font, the palette and a style sheet with every
 * placeholder filled. Radio indicators stay visible on a card and mark the checked and
 * keyboard-focused ones in the accent. Bundled fonts, Material icons and image resources load from
 * the resources, icons draw in the given colour and fade when disabled, and the small logos match
 * the large one.
 */
#include "render_check.h"
#include "console/theme/theme.h"
#include "console/theme/theme_cubit.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPixmap>
#include <QRadioButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace vantrelle::console {
namespace {

TEST(Theme, TokensHoldInBothBrightnessesAndOnlyDerivedColoursDiffer) {
    const QPalette dark = theme::palette(ThemeBrightness::dark);
    const QPalette light = theme::palette(ThemeBrightness::light);
    // Each of these roles must hold exactly this colour in both palettes.
    const std::pair<QPalette::ColorRole, QColor> tokens[] = {
        {QPalette::Window, QColor(0x15, 0x17, 0x1D)},
        {QPalette::Base, QColor(0x15, 0x17, 0x1D)},
        {QPalette::Button, QColor(0x1E, 0x21, 0x2A)},
        {QPalette::WindowText, QColor(Qt::white)},
        {QPalette::Text, QColor(Qt::white)},
        {QPalette::PlaceholderText, QColor(0xBA, 0xBA, 0xBA)},
        {QPalette::Highlight, QColor(0x3A, 0xA7, 0xDF)},
    };
    for (const auto& [role, colour] : tokens) {
        // Names the role in any failure from this case.
        SCOPED_TRACE(role);
        EXPECT_EQ(dark.color(QPalette::Active, role), colour);
        EXPECT_EQ(light.color(QPalette::Active, role), colour);
    }
    // AlternateBase and ToolTipBase are derived per brightness, so they must differ.
    EXPECT_NE(dark.color(QPalette::AlternateBase), light.color(QPalette::AlternateBase));
    EXPECT_NE(dark.color(QPalette::ToolTipBase), light.color(QPalette::ToolTipBase));
    // Compared as one ARGB word, so the divider's translucency is checked along with its colour.
    EXPECT_EQ(theme::divider.rgba(), 0x19FFFFFFu);
}

TEST(Theme, ApplyingItSetsTheFontPaletteAndStyleSheet) {
    auto* app = static_cast<QApplication*>(QCoreApplication::instance());
    theme::applyTheme(*app, ThemeBrightness::dark);
    // QFontInfo reports the family actually resolved, so a font that failed to load would show a
    // fallback name here.
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("Rubik"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), theme::background);
    // The sheet writes the accent in #AARRGGBB form.
    EXPECT_TRUE(app->styleSheet().contains(theme::accent.name(QColor::HexArgb)));
    // Every colour placeholder of the sheet was filled in.
    EXPECT_FALSE(app->styleSheet().contains(QRegularExpression("\\{[a-z-]+\\}")));
}

TEST(Theme, RadioButtonsShowTheirRingOnACardAndTheChosenOneInTheAccent) {
    testing::applyDarkTheme();
    QWidget card;
    // The card is filled with the surface colour, so the ring's contrast is measured against a
    // card and not the page.
    card.setAutoFillBackground(true);
    QPalette palette = card.palette();
    palette.setColor(QPalette::Window, theme::surface);
    card.setPalette(palette);
    auto* chosen = new QRadioButton(QStringLiteral("Online version"), &card);
    auto* other = new QRadioButton(QStringLiteral("Local file"), &card);
    chosen->setChecked(true);
    chosen->move(0, 0);
    other->move(0, 40);
    card.resize(200, 80);
    // Polishing applies the style sheet before the buttons are grabbed.
    card.ensurePolished();
    // The brightest and the most accent-like pixel of each indicator (its left 24 pixels).
    const auto indicator = [](const QImage& image) {
        // The accent check allows 24 levels per channel for the blending at the ring's edges.
        int brightest = 0;
        bool accent = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < qMin(24, image.width()); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                brightest = qMax(brightest, qGray(pixel.rgb()));
                accent |= testing::near(pixel, theme::accent, 24);
            }
        return std::pair{brightest, accent};
    };
    const auto [chosenBrightest, chosenAccent] =
        indicator(testing::render(chosen, QStringLiteral("radio-chosen")));
    const auto [otherBrightest, otherAccent] =
        indicator(testing::render(other, QStringLiteral("radio-other")));
    EXPECT_TRUE(chosenAccent);
    EXPECT_FALSE(otherAccent);
    // The empty ring stands out from the card as the outline colour does.
    EXPECT_GT(otherBrightest - qGray(theme::surface.rgb()), 100);

    // Reached with the keyboard, the empty one shows the accent ring.
    card.show();
    // The focus ring is drawn only in the active window, so the card must be made active first.
    QApplication::setActiveWindow(&card);
    // Focus reached by Tab is keyboard focus, the case that shows the accent ring.
    other->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(other->hasFocus());
    EXPECT_TRUE(indicator(testing::render(other, QStringLiteral("radio-focused"))).second);
}

TEST(Theme, BundledFontsLoadFromTheResources) {
    ASSERT_TRUE(theme::loadFonts());
    // The mono family is registered only by this call, so the family list is read after it.
    theme::monoFont(); // the log's font is registered on first use
    const QStringList families = QFontDatabase::families();
    for (const char* family : {theme::uiFamily, theme::monoFamily, theme::iconFamily})
        EXPECT_TRUE(families.contains(QString::fromLatin1(family))) << family;

    EXPECT_EQ(QFontInfo(theme::uiFont()).family(), QStringLiteral("Rubik"));
    const QFontInfo medium(theme::uiFont(14, QFont::Medium));
    EXPECT_EQ(medium.family(), QStringLiteral("Rubik"));
    EXPECT_EQ(medium.weight(), QFont::Medium);
    EXPECT_EQ(QFontInfo(theme::uiFont(14, QFont::Bold)).weight(), QFont::Bold);

    const QFontInfo mono(theme::monoFont());
    EXPECT_EQ(mono.family(), QStringLiteral("Ubuntu Sans Mono"));
    EXPECT_TRUE(mono.fixedPitch());
    const QFontMetrics metrics(theme::monoFont());
    // In a fixed-pitch font, narrow and wide letters take the same width.
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")),
              metrics.horizontalAdvance(QStringLiteral("WWWW")));
}

TEST(Theme, MaterialIconsAreDrawnInTheirColour) {
    const QColor colour = theme::amber;
    for (const char* name :
         {"devices",     "system_update", "language",      "support",      "settings", "first_page",
          "last_page",   "chevron_left",  "chevron_right", "arrow_back",   "refresh",  "warning",
          "check",       "check_circle",  "error",         "info_outline", "usb",      "save",
          "undo",        "edit",          "add",           "remove",       "close",    "minimize",
          "crop_square", "filter_none"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(theme::hasMaterialIcon(QString::fromLatin1(name)));
        // 24 logical pixels at ratio 2.0 make a 48 × 48 image.
        const QImage image =
            theme::materialPixmap(QString::fromLatin1(name), colour, 24, 2.0).toImage();
        EXPECT_EQ(image.size(), QSize(48, 48));
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Only fully opaque pixels are checked for colour; the antialiased edges blend and
                // are skipped.
                if (pixel.alpha() == 255) {
                    ++inked;
                    EXPECT_EQ(pixel.rgb(), colour.rgb());
                }
            }
        // A glyph, not the empty box of a missing one and not a filled square.
        EXPECT_GT(inked, 20);
        // Fewer than 20 inked pixels would be an empty box, and more than 1728 (three quarters of
        // 2304) a filled square.
        EXPECT_LT(inked, 48 * 48 * 3 / 4);
    }
}

TEST(Theme, AnUnknownIconNameGivesANullIcon) {
    EXPECT_FALSE(theme::hasMaterialIcon(QStringLiteral("no_such_icon")));
    // An unknown name gives a null icon rather than a fallback glyph.
    EXPECT_TRUE(theme::materialIcon(QStringLiteral("no_such_icon"), theme::text).isNull());
}

TEST(Theme, DisabledIconsAreFaded) {
    const QIcon icon = theme::materialIcon(QStringLiteral("check"), theme::text);
    const QImage normal = icon.pixmap(QSize(24, 24), 1.0, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(24, 24), 1.0, QIcon::Disabled).toImage();
    int strongest = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            strongest = qMax(strongest, disabled.pixelColor(x, y).alpha());
    EXPECT_GT(strongest, 0);
    // The disabled pixmap draws something, but nothing above half opacity.
    EXPECT_LT(strongest, 128);
    EXPECT_NE(normal, disabled);
}

TEST(Theme, ImagesLoadFromTheResources) {
    const std::pair<const char*, QSize> images[] = {
        {":/assets/images/stepbox.png", QSize(400, 400)},
        {":/assets/images/logo-769x769-black.png", QSize(769, 769)},
        {":/assets/images/logo-224x224-black.png", QSize(224, 224)},
        {":/assets/images/logo-448x448-black.png", QSize(448, 448)},
        {":/assets/icons/vantrelle-icon-48px.png", QSize(48, 48)},
    };
    for (const auto& [path, size] : images) {
        SCOPED_TRACE(path);
        const QImage image{QString::fromLatin1(path)};
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), size);
        // Every resource image must carry an alpha channel.
        EXPECT_TRUE(image.hasAlphaChannel());
    }
}

TEST(Theme, TheLogosSmallCopiesAreTheOriginalScaledDown) {
    const QImage original(QStringLiteral(":/assets/images/logo-769x769-black.png"));
    for (int size : {224, 448}) {
        SCOPED_TRACE(size);
        // %1 appears twice, and arg fills both with the size.
        const QImage copy(QStringLiteral(":/assets/images/logo-%1x%1-black.png").arg(size));
        const QImage scaled =
            original.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(copy.size(), scaled.size());
        // Premultiplied: the colour of a transparent pixel is no part of the picture.
        const QImage argb = copy.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Scaling filters differ a little at the edges; a replaced logo differs everywhere.
        qint64 difference = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                difference += qAbs(qAlpha(argb.pixel(x, y)) - qAlpha(scaled.pixel(x, y))) +
                              qAbs(qGray(argb.pixel(x, y)) - qGray(scaled.pixel(x, y)));
        // The mean of the alpha and grey differences per pixel must stay below 4.
        EXPECT_LT(double(difference) / (size * size), 4.0);
    }
}

TEST(Theme, TheLogoIsLightEnoughToShowFadedOnTheBackground) {
    const QImage logo(QStringLiteral(":/assets/images/logo-769x769-black.png"));
    ASSERT_FALSE(logo.isNull());
    // The mark's opaque pixels, at 25 % over the background, must differ clearly from it.
    int brightest = 0;
    // Sampling every 7th pixel in each direction is enough to find the brightest opaque shade.
    for (int y = 0; y < logo.height(); y += 7)
        for (int x = 0; x < logo.width(); x += 7) {
            const QColor pixel = logo.pixelColor(x, y);
            if (pixel.alpha() == 255)
                brightest = qMax(brightest, qGray(pixel.rgb()));
        }
    // A quarter of the way from the background to the brightest pixel. Because of integer
    // division, passing needs the brightest pixel to be at least 164 grey levels above the
    // background.
    const int shown =
        qGray(theme::background.rgb()) + (brightest - qGray(theme::background.rgb())) / 4;
    EXPECT_GT(shown - qGray(theme::background.rgb()), 40);
}

} // namespace
} // namespace vantrelle::console
