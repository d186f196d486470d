/*
 * Checks ThemeCubit. With no stored record it starts dark and stores {"brightness": "dark"}. From
 * a stored record it accepts only the exact strings "light" and "dark", and it rewrites the record
 * with the brightness it settled on. A flushed light record is read back by a store reopened on
 * the same directory.
 */
#include "console/theme/theme_cubit.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vantrelle::console;

namespace {
class ThemeCubitTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    std::shared_ptr<PersistedStore> m_store = PersistedStore::open(m_dir.path());
};
} // namespace

TEST_F(ThemeCubitTest, StartsDarkAndStoresIt) {
    ThemeCubit cubit(m_store);
    EXPECT_EQ(cubit.state().brightness, ThemeBrightness::dark);
    EXPECT_EQ(m_store->read("ThemeCubit"), (QJsonObject{{"brightness", "dark"}}));
}

TEST_F(ThemeCubitTest, RestoresTheStoredBrightness) {
    struct Case {
        QJsonObject stored;
        ThemeBrightness brightness;
    };
    // Only the two lowercase strings decode. "LIGHT", "system", a boolean and an empty record all
    // give dark.
    const Case cases[] = {
        {{{"brightness", "light"}}, ThemeBrightness::light},
        {{{"brightness", "dark"}}, ThemeBrightness::dark},
        {{{"brightness", "LIGHT"}}, ThemeBrightness::dark},
        {{{"brightness", "system"}}, ThemeBrightness::dark},
        {{{"brightness", true}}, ThemeBrightness::dark},
        {{}, ThemeBrightness::dark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.stored).toJson().toStdString());
        m_store->write("ThemeCubit", c.stored);
        ThemeCubit cubit(m_store);
        EXPECT_EQ(cubit.state().brightness, c.brightness);
        EXPECT_EQ(m_store->read("ThemeCubit"),
                  (QJsonObject{
                      {"brightness", c.brightness == ThemeBrightness::light ? "light" : "dark"}}));
    }
}

TEST_F(ThemeCubitTest, LightThemeSurvivesARestart) {
    m_store->write("ThemeCubit", QJsonObject{{"brightness", "light"}});
    m_store->flush();
    auto reopened = PersistedStore::open(m_dir.path());
    // The flush puts the record on disk, so a new store on the same directory reads light.
    EXPECT_EQ(ThemeCubit(reopened).state(), ThemeState{ThemeBrightness::light});
}
