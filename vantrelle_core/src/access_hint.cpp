/*
 * Turns the ports and devices the system refused into short advice for the user, worded for each
 * platform. serialPortAccessHint drops Linux's built-in UARTs, names the ports that remain, and
 * then suggests either a replug, when udev rules are found, or installing the rules or joining a
 * group; the group falls back to a fixed name when the port's owner cannot be read. usbAccessHint
 * does the same for a bootloader device. Every builder returns an empty string when there is
 * nothing to say, so callers can simply skip it.
 */
#include "vantrelle/core/access_hint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#endif

namespace vantrelle {

bool isAccessDeniedCode(int osErrorCode) {
#ifdef Q_OS_WIN
    return osErrorCode == 5; // ERROR_ACCESS_DENIED
#else
    // On Unix both codes count as a refusal; any other code, ENOENT or EBUSY for instance, does
    // not.
    return osErrorCode == EACCES || osErrorCode == EPERM;
#endif
}

namespace {

QString rulesName() {
    return QString::fromLatin1(kUdevRulesFileName);
}

// Where udev reads rules from; a copy in any of them counts.
bool udevRulesInstalled() {
    static const char* const folders[] = {"/etc/udev/rules.d", "/run/udev/rules.d",
                                          "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
                                          "/lib/udev/rules.d"};
    // Only existence is checked, not the content, so a copy in any listed folder makes the hints
    // say the rules are installed.
    for (const char* folder : folders)
        if (QFileInfo::exists(QDir(QString::fromLatin1(folder)).filePath(rulesName())))
            return true;
    return false;
}

// "/dev/ttyACM0 and /dev/ttyACM1", "/dev/ttyACM0, /dev/ttyACM1 and /dev/ttyUSB0".
QString joined(const QStringList& items) {
    // With fewer than two items, value(0) gives the single item, or an empty string for an empty
    // list. With three items, the first two are joined with a comma and the last follows " and ".
    if (items.size() < 2)
        return items.value(0);
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           items.last();
}

#ifdef Q_OS_LINUX
// A serial port the kernel knows as something other than a USB device: a UART of the
// machine itself (ttyS*), which cannot be a pad. Unknown names (no sysfs entry) may be.
bool isBuiltInPort(const QString& port) {
    const QString device = QStringLiteral("/sys/class/tty/") + QFileInfo(port).fileName() +
                           QStringLiteral("/device/subsystem");
    const QFileInfo subsystem(device);
    // No sysfs entry means the kernel says nothing about the port, so it is kept as a possible
    // pad.
    if (!subsystem.exists())
        return false;
    // The subsystem entry is a link to the bus folder, so its resolved file name is the bus; only
    // usb and usb-serial count as external.
    const QString bus = QFileInfo(subsystem.canonicalFilePath()).fileName();
    return bus != QStringLiteral("usb") && bus != QStringLiteral("usb-serial");
}

// The group that owns the device node, when the system says; never "root", which nobody
// should join to reach a pad.
QString owningGroup(const QString& port) {
    struct stat info {};
    // Group id 0 is treated like a failed stat, and the caller then falls back to a named serial
    // group.
    if (::stat(QFile::encodeName(port).constData(), &info) != 0 || info.st_gid == 0)
        return {};
    struct group entry {};
    struct group* found = nullptr;
    char buffer[4096];
    if (::getgrgid_r(info.st_gid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return {};
    return QString::fromLocal8Bit(found->gr_name);
}

QString joinGroupAdvice(const QString& group) {
    return QStringLiteral("join the group that owns the port (%1): sudo usermod -aG %1 $USER, "
                          "then log out and back in")
        .arg(group);
}
#endif

} // namespace

QString serialPortAccessHint(const QStringList& refusedPorts) {
    QStringList ports;
#ifdef Q_OS_LINUX
    for (const QString& port : refusedPorts)
        if (!isBuiltInPort(port))
            ports.append(port);
#else
    ports = refusedPorts;
#endif
    // On Linux every refused port may have been a built-in UART; in that case there is no hint at
    // all.
    if (ports.isEmpty())
        return {};
    const bool several = ports.size() > 1;
    QString hint = QStringLiteral("Access to %1 was refused, so %2 cannot be listed.")
                       .arg(joined(ports), several ? QStringLiteral("pads on them")
                                                   : QStringLiteral("a pad on it"));
#ifdef Q_OS_LINUX
    // Only the first port's group is looked up; the advice assumes the other ports share it.
    QString group = owningGroup(ports.first());
    if (group.isEmpty())
        group = QStringLiteral("dialout"); // Debian's, Ubuntu's and Fedora's serial port group
    // With the rules installed, a replug comes first and joining the group is the fallback;
    // without them, installing the rules comes first.
    if (udevRulesInstalled())
        hint += QStringLiteral(" The udev rules (%1) are installed: unplug the pad and plug it "
                               "in again. If the port stays closed (the rules serve only the "
                               "user at the seat, not a remote session), %2.")
                    .arg(rulesName(), joinGroupAdvice(group));
    else
        hint += QStringLiteral(" To allow it, install the Vantrelle Console package, whose udev "
                               "rules (%1) open pads to the user at the seat, and plug the pad "
                               "in again; or %2.")
                    .arg(rulesName(), joinGroupAdvice(group));
#elif defined(Q_OS_WIN)
    hint += QStringLiteral(" Another program may be using %1: close it, and the list will find "
                           "the pad.")
                .arg(several ? QStringLiteral("them") : QStringLiteral("it"));
#else
    hint += QStringLiteral(" Give your user read and write access to the port.");
#endif
    return hint;
}

QString busyPortsNote(const QStringList& busyPorts) {
    if (busyPorts.isEmpty())
        return {};
    // The verb follows the count: one port gives "X is in use", two give "X and Y are in use".
    return QStringLiteral("%1 %2 in use by another program.")
        .arg(joined(busyPorts),
             busyPorts.size() > 1 ? QStringLiteral("are") : QStringLiteral("is"));
}

QString uncheckedPortsNote(qsizetype count) {
    // Zero or a negative count yields no note, and one gets its own singular sentence.
    if (count <= 0)
        return {};
    if (count == 1)
        return QStringLiteral("1 serial port was not checked: it is not a pad's USB serial port.");
    return QStringLiteral("%1 serial ports were not checked: they are not a pad's USB serial "
                          "ports.")
        .arg(count);
}

// Unlike the serial hint there is no port filter and no group advice; the Linux text depends only
// on whether the rules are found.
QString usbAccessHint(const QString& usbId) {
    QString hint = QStringLiteral("Access to the USB device %1 was refused.").arg(usbId);
#ifdef Q_OS_LINUX
    if (udevRulesInstalled())
        hint += QStringLiteral(" The udev rules (%1) are installed: unplug the pad, plug it in "
                               "again and start the update again. In a remote session, where "
                               "the rules do not apply, ask for access to the device.")
                    .arg(rulesName());
    else
        hint += QStringLiteral(" To allow it, install the Vantrelle Console package, whose udev "
                               "rules (%1) open the pad's bootloader to the user at the seat; "
                               "then unplug the pad, plug it in again and start the update "
                               "again.")
                    .arg(rulesName());
#elif defined(Q_OS_WIN)
    hint += QStringLiteral(" Install the WinUSB driver for the device, then try again.");
#else
    hint += QStringLiteral(" Give your user access to the device, then try again.");
#endif
    return hint;
}

} // namespace vantrelle
