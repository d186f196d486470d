#include <QByteArray>
#include <QtGlobal>

namespace {

// The build lists the tests by running this executable outside ctest, where no display
// may exist; the tests draw offscreen wherever they run. Set before main() builds the
// QApplication.
const bool offscreen = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    return true;
}();

} // namespace
