#pragma once

// UnknownDevice lives beside ProtocolDevice, which it only narrows.
#include "devices/protocol_device.h"
