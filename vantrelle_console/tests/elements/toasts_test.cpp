#include "console/common/elements/toasts.h"
#include "render_check.h"
#include "run_task.h"
#include "console/theme/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vantrelle::console {
namespace {

using namespace std::chrono_literals;
using vantrelle::testing::spinUntil;

// A window whose content fills it, like the application's scaffold; notifications are
// raised from a widget deep inside it.
class ToastsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::applyDarkTheme();
        auto* layout = new QVBoxLayout(&window);
        auto* page = new QWidget;
        layout->addWidget(page);
        inner = new QLabel(QStringLiteral("page"), page);
        window.resize(1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QWidget window;
    QLabel* inner = nullptr;
};

TEST_F(ToastsTest, StackAtTheBottomRightAndFollowTheWindow) {
    Toasts::show(inner, ToastKind::success, QStringLiteral("Changes saved!"));
    Toasts::show(inner, ToastKind::error, QStringLiteral("Failed to revert changes!"));
    QApplication::processEvents();

    const QList<QWidget*> open = Toasts::open(&window);
    ASSERT_EQ(open.size(), 2);
    const auto check = [&](int width, int height) {
        for (QWidget* card : open) {
            EXPECT_EQ(card->window(), &window);
            EXPECT_TRUE(card->isVisible());
            EXPECT_EQ(card->width(), 400);
            EXPECT_EQ(card->geometry().right() + 1, width - Toasts::margin);
        }
        // The newest at the corner, the older one above it.
        EXPECT_EQ(open[1]->geometry().bottom() + 1, height - Toasts::margin);
        EXPECT_EQ(open[0]->geometry().bottom() + 1 + Toasts::spacing, open[1]->y());
    };
    check(1000, 700);

    window.resize(820, 560);
    QApplication::processEvents();
    check(820, 560);

    // Above the window's content, also content added later.
    auto* later = new QWidget(&window);
    later->setGeometry(window.rect());
    later->show();
    QApplication::processEvents();
    QWidget* top = window.childAt(open[1]->geometry().center());
    EXPECT_TRUE(top == open[1] || open[1]->isAncestorOf(top));
    testing::render(&window, QStringLiteral("toasts"));
}

TEST_F(ToastsTest, EachClosesByItselfAfterFiveSeconds) {
    QElapsedTimer clock;
    clock.start();
    // Each card says when it went: a loop that runs late may close both in one turn, but
    // never one early or out of order.
    QList<std::pair<int, qint64>> closed; // which card (in order shown), and when
    int watched = 0;
    QObject watcher; // goes before what it writes to, so no late close reaches them
    const auto watch = [&] {
        for (QWidget* card : Toasts::open(&window))
            if (!card->property("watched").toBool()) {
                card->setProperty("watched", true);
                QObject::connect(card, &QObject::destroyed, &watcher,
                                 [&closed, &clock, index = watched++] {
                                     closed.append({index, clock.elapsed()});
                                 });
            }
    };
    Toasts::show(inner, ToastKind::success, QStringLiteral("Changes saved!"));
    ASSERT_TRUE(spinUntil([&] { return Toasts::open(&window).size() == 1; }));
    watch();
    QTest::qWait(1000);
    const qint64 secondShown = clock.elapsed();
    Toasts::show(inner, ToastKind::error, QStringLiteral("Failed to save changes!"));
    watch();

    ASSERT_TRUE(spinUntil([&] { return closed.size() == 2; }, 30s));
    EXPECT_EQ(closed[0].first, 0);
    EXPECT_GE(closed[0].second, 5000);
    EXPECT_GE(closed[1].second - secondShown, 5000);
    // Generous: only a lifetime far longer than five seconds fails here.
    EXPECT_LT(closed[1].second - secondShown, 2 * Toasts::lifetime.count());
    EXPECT_TRUE(Toasts::open(&window).isEmpty());
    QApplication::processEvents();
    // The closed cards are gone, not only hidden.
    EXPECT_TRUE(window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size() == 1);
}

TEST_F(ToastsTest, TheRemainingCardMovesDownWhenOneCloses) {
    Toasts::show(inner, ToastKind::success, QStringLiteral("first"));
    Toasts::show(inner, ToastKind::success, QStringLiteral("second"));
    QApplication::processEvents();
    QList<QWidget*> open = Toasts::open(&window);
    ASSERT_EQ(open.size(), 2);
    QWidget* older = open[0];

    open[1]->close();
    QApplication::processEvents();
    open = Toasts::open(&window);
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0], older);
    EXPECT_EQ(older->geometry().bottom() + 1, 700 - Toasts::margin);
}

TEST_F(ToastsTest, TitleIsOnePlainLine) {
    const QString title = QStringLiteral("<img src=\"file:///etc/passwd\"> ") + QString(200, 'x');
    Toasts::show(inner, ToastKind::error, title);
    QApplication::processEvents();
    const QList<QWidget*> open = Toasts::open(&window);
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open[0]->accessibleName(), title);
    // No label in the card would interpret the text.
    for (const QLabel* label : open[0]->findChildren<QLabel*>())
        EXPECT_TRUE(label->text().isEmpty());
    // One line: the card stays as high as a short one.
    Toasts::show(inner, ToastKind::success, QStringLiteral("short"));
    QApplication::processEvents();
    EXPECT_EQ(open[0]->height(), Toasts::open(&window)[1]->height());
}

} // namespace
} // namespace vantrelle::console
