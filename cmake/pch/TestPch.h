// Precompiled once for all test programs: the QtCore set, GoogleTest and
// GoogleMock. The widget tests parse the widget headers themselves, so one
// precompiled header serves the test programs of every library.
#pragma once

#include "CorePch.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
