// Precompiled for the test programs: the QtCore set, GoogleTest and
// GoogleMock (the folders that test widgets add the widget set).
#pragma once

#include "CorePch.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
