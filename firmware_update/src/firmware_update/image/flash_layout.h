#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace vantrelle::firmware {

// The memory a DfuSe bootloader describes in the name of an alternate setting, as in
// "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg": a name, then for each
// address a list of sector groups (count * size, with a B/K/M unit and a type letter
// a-g whose bit 4 marks writable sectors).
struct FlashLayout {
    struct SectorGroup {
        quint64 start = 0;
        quint64 sectorCount = 0;
        quint64 sectorSize = 0;
        bool writable = false;

        quint64 end() const { return start + sectorCount * sectorSize; }
    };

    QString memoryName;
    std::vector<SectorGroup> groups;

    // None when `name` does not describe a layout in that form.
    static std::optional<FlashLayout> fromDfuName(const QString& name);

    // Whether every byte from `address` on for `size` bytes lies in writable sectors
    // that follow each other without a gap.
    bool canHold(quint64 address, quint64 size) const;

    // The writable bytes that follow each other from `address` on.
    quint64 writableBytesFrom(quint64 address) const;
};

} // namespace vantrelle::firmware
