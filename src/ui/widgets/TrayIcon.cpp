/*
 * Creates the notification icon through a replaceable factory, or as a wrapper round
 * QSystemTrayIcon when none is installed. The desktop's activation signal passes through Activated
 * to the OnActivate callback, which may be unset.
 */
#include "ui/widgets/TrayIcon.h"

namespace {

TTrayIconFactory& Factory()
{
    static TTrayIconFactory Slot;
    return Slot;
}

} // namespace

void ITrayIcon::Activated(QSystemTrayIcon::ActivationReason Why)
{
    const bool LeftButton = Why == QSystemTrayIcon::Trigger || Why == QSystemTrayIcon::DoubleClick;
    if (LeftButton && OnActivate)
        OnActivate();
}

void SetTrayIconFactory(TTrayIconFactory AFactory)
{
    Factory() = std::move(AFactory);
}

std::unique_ptr<ITrayIcon> CreateTrayIcon()
{
    // An empty std::function counts as no factory, which is how null brings the Qt icon back.
    if (Factory())
        return Factory()();
    return std::make_unique<TQtTrayIcon>();
}

TQtTrayIcon::TQtTrayIcon() : FIcon(std::make_unique<QSystemTrayIcon>())
{
    // The lambda holds a bare this; the connection ends with FIcon, which this object owns.
    QObject::connect(FIcon.get(), &QSystemTrayIcon::activated,
                     [this](QSystemTrayIcon::ActivationReason Why) { Activated(Why); });
}

TQtTrayIcon::~TQtTrayIcon() = default;

bool TQtTrayIcon::IsAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TQtTrayIcon::SetIcon(const QIcon& Icon)
{
    FIcon->setIcon(Icon);
}

void TQtTrayIcon::SetToolTip(const QString& Tip)
{
    FIcon->setToolTip(Tip);
}

void TQtTrayIcon::SetMenu(QMenu* Menu)
{
    FIcon->setContextMenu(Menu);
}

void TQtTrayIcon::Show()
{
    FIcon->show();
}

void TQtTrayIcon::Hide()
{
    FIcon->hide();
}

bool TQtTrayIcon::IsShown() const
{
    return FIcon->isVisible();
}
