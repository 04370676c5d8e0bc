#pragma once
// What the tests of a single dialog share: the scripted prompt and modal
// runner (checked to have met no unexpected question), finding a control by
// its name, and a picture of a dialog for looking at it.
#include "platform/Prompt.h"
#include "ui/widgets/ModalRunner.h"

#include <QByteArray>
#include <QLineEdit>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kxdialog {

class DialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Prompt = std::make_shared<TScriptedPrompt>();
        SetPromptService(Prompt);
        Runner = std::make_shared<TScriptedModalRunner>();
        SetModalRunner(Runner);
    }
    void TearDown() override
    {
        EXPECT_TRUE(Prompt->Errors().empty()) << Prompt->Errors().front();
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
        EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join(", ").toStdString();
        SetPromptService(nullptr);
        SetModalRunner(nullptr);
    }

    std::shared_ptr<TScriptedPrompt> Prompt;
    std::shared_ptr<TScriptedModalRunner> Runner;
};

// The control of that name and type (a failure when there is none).
template <typename T = QLineEdit> T* Child(QWidget& Parent, const char* Name)
{
    T* Widget = Parent.findChild<T*>(Name);
    EXPECT_NE(Widget, nullptr) << Name;
    return Widget;
}

// Saves a picture of the widget into $KX_GRAB_DIR when that is set.
inline void Grab(QWidget& Widget, const QString& Name)
{
    const QByteArray Dir = qgetenv("KX_GRAB_DIR");
    if (!Dir.isEmpty())
        Widget.grab().save(QString::fromUtf8(Dir) + "/" + Name + ".png");
}

} // namespace kxdialog
