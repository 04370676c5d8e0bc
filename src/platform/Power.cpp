/*
 * Passes shutdown and hibernate requests to the installed backend. PowerControl() reads the same
 * ServiceSlot that SetPowerControl fills. The logind backend turns a request into one blocking
 * D-Bus call, while the recording backend only notes its name. A failure returns false and fills
 * the error text; a success leaves that text as it was, so callers must look at the result first.
 */
#include "Power.h"
#include "ServiceSlot.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {

class TRefusingPower : public IPowerControl
{
public:
    bool PowerOff(std::string& error) override { return Refuse(error); }
    bool Hibernate(std::string& error) override { return Refuse(error); }

private:
    static bool Refuse(std::string& error)
    {
        error = "No power control is installed";
        return false;
    }
};

// Calls a method of logind's manager with interactive = false and waits for
// the answer, so a refusal by the seat's policy comes back as an error.
bool CallLogind(const char* method, std::string& error)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        error = "The system bus is not reachable: " + bus.lastError().message().toStdString();
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", method);
    // Must go out as a D-Bus boolean, the one argument both methods take; an int would not match
    // their signature.
    call << false;
    // Blocks the calling thread until the reply or a time-out; a time-out also arrives as an
    // ErrorMessage.
    const QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        error = reply.errorMessage().toStdString();
        return false;
    }
    return true;
}

} // namespace

void SetPowerControl(std::shared_ptr<IPowerControl> control)
{
    ServiceSlot<IPowerControl, TRefusingPower>().Set(std::move(control));
}

IPowerControl& PowerControl()
{
    return ServiceSlot<IPowerControl, TRefusingPower>().Get();
}

bool TLogindPowerControl::PowerOff(std::string& error)
{
    return CallLogind("PowerOff", error);
}

bool TLogindPowerControl::Hibernate(std::string& error)
{
    return CallLogind("Hibernate", error);
}

bool TRecordingPowerControl::PowerOff(std::string& error)
{
    return Record("PowerOff", error);
}

bool TRecordingPowerControl::Hibernate(std::string& error)
{
    return Record("Hibernate", error);
}

bool TRecordingPowerControl::Record(const char* request, std::string& error)
{
    // Noted before Result is looked at, so refused requests appear in Requests() too.
    FRequests.push_back(request);
    if (!Result)
        error = std::string(request) + " refused";
    return Result;
}
