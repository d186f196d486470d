#pragma once

#include <QString>

namespace vantrelle::devices {

// A firmware version: major.minor.patch, ordered field by field.
class Version {
public:
    // Brace initialisers: some C libraries define function-like macros named major and minor.
    Version(int maj, int min, int pat) : major{maj}, minor{min}, patch{pat} {}
    virtual ~Version() = default;

    // -1, 0 or 1 as this version is lower than, equal to or higher than `other`.
    virtual int compareTo(const Version& other) const;
    QString toString() const;

    int major;
    int minor;
    int patch;

protected:
    Version(const Version&) = default;
    Version& operator=(const Version&) = default;
    bool sameNumbers(const Version& other) const {
        return major == other.major && minor == other.minor && patch == other.patch;
    }
};

} // namespace vantrelle::devices
