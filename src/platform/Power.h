// Power control for the completion actions (shut the computer down, hibernate
// it). The program installs the logind backend; tests install the recording
// one, so a test can never switch the machine off. Until one is installed
// every request is refused.
#pragma once

#include <memory>
#include <string>
#include <vector>

class IPowerControl
{
public:
    virtual ~IPowerControl() = default;
    // True when the request was accepted; else `error` tells why.
    virtual bool PowerOff(std::string& error) = 0;
    virtual bool Hibernate(std::string& error) = 0;
};

void SetPowerControl(std::shared_ptr<IPowerControl> control); // null: refuse all
IPowerControl& PowerControl();

// org.freedesktop.login1.Manager on the system bus, PowerOff and Hibernate
// with interactive = false: the policy of the seat decides without asking.
class TLogindPowerControl : public IPowerControl
{
public:
    bool PowerOff(std::string& error) override;
    bool Hibernate(std::string& error) override;
};

// The test backend: records "PowerOff" and "Hibernate" and answers Result.
class TRecordingPowerControl : public IPowerControl
{
public:
    bool PowerOff(std::string& error) override;
    bool Hibernate(std::string& error) override;
    const std::vector<std::string>& Requests() const { return FRequests; }

    bool Result = true;

private:
    bool Record(const char* request, std::string& error);
    std::vector<std::string> FRequests;
};
