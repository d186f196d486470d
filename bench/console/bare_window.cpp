// The smallest honest Qt Widgets window: the baseline for the console's start-up time,
// memory and idle CPU.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Hello"));
    window.setWindowTitle(QStringLiteral("Bare Window"));
    window.resize(1000, 700);
    window.show();
    return app.exec();
}
