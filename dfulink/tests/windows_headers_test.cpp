// The Windows headers define `interface` as a macro (objbase.h: `#define interface struct`).
// The device record keeps its USB name for the field and must compile after them.
#define interface struct
#include "dfu_device.h"
#ifndef interface
#error "the header must leave the macro as it found it"
#endif
#undef interface

#include <gtest/gtest.h>

TEST(DfuDeviceHeader, CompilesAfterTheWindowsInterfaceMacro) {
    dfulink::DfuDeviceFields fields;
    fields.interface = 2;
    EXPECT_EQ(fields.interface, 2);
}
