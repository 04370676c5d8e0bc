/*
 * Builds a block of proxy controls and moves their values to and from a TSiteProxy: Show fills
 * them, Store reads them back, and UpdateEnabling greys out what does not apply. The "use default"
 * box is optional; without it the block acts as if own settings were chosen. The signal handlers
 * hold a pointer to the TProxyEdits object, so it must stay in place as long as Block can send
 * signals.
 */
#include "ui/dialogs/KU_ProxyEdits.h"

#include "ui/widgets/KU_BoundedSpin.h"
#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

TProxyEdits::TProxyEdits(QWidget* Parent, const char* DefaultName, int PortMinimum)
    : Block(new QWidget(Parent))
{
    auto* Form = new QFormLayout(Block);
    Form->setContentsMargins(0, 0, 0, 0);
    if (DefaultName) {
        UseDefault = NewCheck(Block, DefaultName, "Use def&ault settings");
        Form->addRow(UseDefault);
        QObject::connect(UseDefault, &QCheckBox::clicked, Block, [this] { UpdateEnabling(); });
    }
    Type = new QComboBox(Block);
    Type->setObjectName("cbProxyType");
    FillProxyTypes(Type);
    Form->addRow("Proxy &type:", Type);
    Detail = new QWidget(Block);
    Detail->setObjectName("pProxyDetail");
    Host = NewEdit(Detail, "eProxyHost");
    Port = NewPortEdit(Detail, "eProxyPort", PortMinimum);
    User = NewEdit(Detail, "eProxyUser");
    Password = NewEdit(Detail, "eProxyPass", true);
    auto* Fields = new QFormLayout(Detail);
    Fields->setContentsMargins(0, 0, 0, 0);
    Fields->addRow("&Host:", Host);
    Fields->addRow("P&ort:", Port);
    Fields->addRow("&Username:", User);
    Fields->addRow("&Password:", Password);
    Form->addRow(Detail);
    // Connected last because filling the combo box changes its index, and UpdateEnabling needs
    // Detail to exist.
    QObject::connect(Type, &QComboBox::currentIndexChanged, Block, [this] { UpdateEnabling(); });
}

void TProxyEdits::Show(const TSiteProxy& Proxy)
{
    if (UseDefault)
        UseDefault->setChecked(Proxy.UseOwnProxy != 1);
    SelectProxyType(Type, Proxy.ProxyType);
    Host->setText(QString::fromStdString(Proxy.ProxyHost));
    // A port of 0 or below is shown as 21, and Store then writes the number shown.
    Port->SetValue(Proxy.ProxyPort > 0 ? Proxy.ProxyPort : 21);
    User->setText(QString::fromStdString(Proxy.ProxyUser));
    Password->setText(QString::fromStdString(Proxy.ProxyPassword));
    // Needed because setChecked does not emit clicked.
    UpdateEnabling();
}

// Greyed-out fields are stored too, so their contents are kept. UseOwnProxy is left untouched when
// there is no default box.
void TProxyEdits::Store(TSiteProxy& Proxy) const
{
    if (UseDefault)
        Proxy.UseOwnProxy = UseDefault->isChecked() ? 0 : 1;
    Proxy.ProxyType = SelectedProxyType(Type);
    Proxy.ProxyHost = Host->text().toStdString();
    Proxy.ProxyPort = Port->Value();
    Proxy.ProxyUser = User->text().toStdString();
    Proxy.ProxyPassword = Password->text().toStdString();
}

void TProxyEdits::UpdateEnabling()
{
    const bool Own = !UseDefault || !UseDefault->isChecked();
    SetControlEnabled(Type, Own, true);
    SetControlsEnabled(Detail, Own && SelectedProxyType(Type) != 0, true);
}

// Uses the same condition that enables Detail: own settings and a type other than 0.
bool TProxyEdits::NeedsFirewall() const
{
    return (!UseDefault || !UseDefault->isChecked()) && SelectedProxyType(Type) != 0;
}
