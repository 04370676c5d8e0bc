#pragma once
// What the scripted steps of the main window's dialog tests do to a dialog:
// find a control by its name (a missing one fails the test) and press a
// button.
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

namespace kxtest {

template <class T> T* Child(QWidget& Dialog, const char* Name)
{
    T* Widget = Dialog.findChild<T*>(Name);
    EXPECT_NE(Widget, nullptr) << Name;
    return Widget;
}

inline void Click(QWidget& Dialog, const char* Name)
{
    Child<QPushButton>(Dialog, Name)->click();
}

} // namespace kxtest
