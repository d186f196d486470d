// The tests' own: GoogleTest and GoogleMock.
#pragma once

#include "core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
