// The firewall settings as three dialogs show them: the login style and, for
// any style but "None", host, port, user and password; the site dialogs add
// "Use default settings" (the options' firewall instead of the site's own).
#pragma once

#include "engine/KU_Types.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;
class TBoundedSpinBox;

class TProxyEdits
{
public:
    // Builds the controls in a new widget of Parent (Block). DefaultName
    // names the "Use default settings" box; null leaves it out. A port below
    // PortMinimum is taken as 21.
    TProxyEdits(QWidget* Parent, const char* DefaultName, int PortMinimum = 1);

    // The site's own settings; "Use default settings" when it has none.
    void Show(const TSiteProxy& Proxy);
    void Store(TSiteProxy& Proxy) const;
    // The style list while the own settings are used, the details while a
    // style is chosen.
    void UpdateEnabling();
    // The own settings are used with a login style that needs a firewall.
    bool NeedsFirewall() const;

    QWidget* Block;
    QCheckBox* UseDefault = nullptr;
    QComboBox* Type;
    QWidget* Detail;
    QLineEdit* Host;
    TBoundedSpinBox* Port;
    QLineEdit* User;
    QLineEdit* Password;
};
