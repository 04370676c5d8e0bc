// The notification-area icon behind a small interface: the program uses a
// QSystemTrayIcon, tests install a fake through the factory, so they can
// click it and open its menu without a desktop.
//
// IsAvailable is asked each time the window is minimized: where the desktop
// has no notification area the window minimizes as any other does.
#pragma once

#include <QIcon>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QMenu;

class ITrayIcon
{
public:
    virtual ~ITrayIcon() = default;
    virtual bool IsAvailable() const = 0;
    virtual void SetIcon(const QIcon& Icon) = 0;
    virtual void SetToolTip(const QString& Tip) = 0;
    // The pop-up of a right click; not owned.
    virtual void SetMenu(QMenu* Menu) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual bool IsShown() const = 0;

    // What the desktop reports of the user's doing with the icon. Some
    // desktops report a left click, others only a double click: either one
    // raises OnActivate; the menu button is left to the pop-up menu.
    void Activated(QSystemTrayIcon::ActivationReason Why);

    // A click or a double click with the left button.
    std::function<void()> OnActivate;
};

using TTrayIconFactory = std::function<std::unique_ptr<ITrayIcon>()>;
// Null reinstalls the QSystemTrayIcon factory.
void SetTrayIconFactory(TTrayIconFactory Factory);
std::unique_ptr<ITrayIcon> CreateTrayIcon();

class TQtTrayIcon : public ITrayIcon
{
public:
    TQtTrayIcon();
    ~TQtTrayIcon() override;
    bool IsAvailable() const override;
    void SetIcon(const QIcon& Icon) override;
    void SetToolTip(const QString& Tip) override;
    void SetMenu(QMenu* Menu) override;
    void Show() override;
    void Hide() override;
    bool IsShown() const override;

private:
    std::unique_ptr<QSystemTrayIcon> FIcon;
};

// The test icon: shows nothing, keeps what it was given.
class TFakeTrayIcon : public ITrayIcon
{
public:
    bool IsAvailable() const override { return Available; }
    void SetIcon(const QIcon& AIcon) override { Icon = AIcon; }
    void SetToolTip(const QString& Tip) override { ToolTip = Tip; }
    void SetMenu(QMenu* AMenu) override { Menu = AMenu; }
    void Show() override { Shown = true; }
    void Hide() override { Shown = false; }
    bool IsShown() const override { return Shown; }

    bool Available = true;
    bool Shown = false;
    QIcon Icon;
    QString ToolTip;
    QMenu* Menu = nullptr;
};
