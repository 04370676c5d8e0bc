/*
 * Turns a set of login data into a list of USER, PASS and other commands, and walks through it one
 * reply at a time. The constructor settles the style and builds the steps; a caller then sends the
 * current step and passes the reply code to Answer, which moves the position on or ends the login.
 * BlockingLogin does this over one connection, with a callback that can stop it after each
 * request.
 */
#include "KU_LoginStyles.h"

#include "protocol/uFtpClient.h"
#include "rtl/SysUtils.h"

std::string EffectivePort(const std::string& Port)
{
    // Text that is no number counts as 1 here, so a service name passes unchanged: "0" and ""
    // become "ftp", while "2121" and "ftp" stay.
    if (Port.empty() || StrToIntDef(Port, 1) <= 0)
        return "ftp";
    return Port;
}

std::string AddressText(const std::string& HostName, const std::string& Port)
{
    return Port == "21" || Port == "ftp" ? HostName : HostName + ":" + Port;
}

std::string MaskedCommand(const std::string& Command)
{
    for (const char* Verb : {"PASS", "ACCT"}) {
        // Only the first four characters are compared, so whatever follows the verb is dropped,
        // with or without a space: "pass abc" gives "PASS ********".
        if (Command.size() >= 4 && SameText(Command.substr(0, 4), Verb))
            return std::string(Verb) + " ********";
    }
    return Command;
}

bool IsPasswordRefusal(int Code, const std::string& Reply)
{
    if (Code != 530)
        return false;
    const std::string Text = LowerCase(Reply);
    // The reply is in lower case by now, so these must be too. "530 Too many users" is no refusal
    // of the password, "530 Login incorrect" is one.
    for (const char* Passing : {"too many", "maximum", "max ", "full", "limit", "try again", "later", "busy"})
        if (Text.find(Passing) != std::string::npos)
            return false;
    return true;
}

bool IsPasswordRefusal(const TFtpConn& Conn)
{
    return Conn.FtpCommandKind() == fcPassStep && IsPasswordRefusal(Conn.StatusCode, Conn.LastResponse);
}

TLoginSequence::TLoginSequence(const TLoginData& Data) : FData(Data)
{
    // Styles 9, 10 and unknown numbers become ptNone here, so ViaProxy and Build need no range
    // check of their own.
    FStyle = Data.Style >= ptUserAfterLogon && Data.Style <= ptUserAtHostFirewallUser ? Data.Style : ptNone;
    Build();
}

const std::string& TLoginSequence::ConnectHost() const
{
    return ViaProxy() ? FData.ProxyHost : FData.Host;
}

std::string TLoginSequence::ConnectPort() const
{
    return EffectivePort(ViaProxy() ? FData.ProxyPort : FData.Port);
}

std::string TLoginSequence::HostText() const
{
    return AddressText(FData.Host, EffectivePort(FData.Port));
}

void TLoginSequence::Add(TLoginStepKind Kind, const std::string& Text, std::vector<int> Accepted,
                         bool UserPassword)
{
    FSteps.push_back({Kind, Text, std::move(Accepted), UserPassword});
}

void TLoginSequence::AddLogin(const std::string& UserName, const std::string& Password, bool UserPassword)
{
    Add(TLoginStepKind::User, UserName);
    Add(TLoginStepKind::Pass, Password, {}, UserPassword);
}

void TLoginSequence::Build()
{
    FSteps.clear();
    const TLoginData& D = FData;
    const std::string AtHost = "@" + D.Host;
    switch (FStyle) {
    case ptUserAfterLogon:
        AddLogin(D.FirewallUser, D.FirewallPassword, false);
        AddLogin(D.User + AtHost, D.Password, true);
        break;
    case ptSiteHostname:
        AddLogin(D.FirewallUser, D.FirewallPassword, false);
        Add(TLoginStepKind::Command, "SITE " + HostText(), {200});
        AddLogin(D.User, D.Password, true);
        break;
    case ptProxyOpen:
        Add(TLoginStepKind::Command, "OPEN " + HostText(), {200, 220});
        AddLogin(D.User, D.Password, true);
        break;
    case ptTransparent:
        AddLogin(D.FirewallUser, D.FirewallPassword, false);
        AddLogin(D.User, D.Password, true);
        break;
    case ptUserAtHost:
        AddLogin(D.User + AtHost, D.Password, true);
        break;
    case ptFirewallUserAtHost:
        AddLogin(D.FirewallUser + AtHost, D.FirewallPassword, false);
        AddLogin(D.User, D.Password, true);
        break;
    case ptUserAtFirewallUserAtHost:
        // With passwords "a" and "b" (the firewall's) the first PASS sends "a@b" and the second
        // "a". Both carry the user's password and are marked so.
        AddLogin(D.User + "@" + D.FirewallUser + AtHost, D.Password + "@" + D.FirewallPassword, true);
        Add(TLoginStepKind::Pass, D.Password, {}, true);
        break;
    case ptUserAtHostFirewallUser:
        AddLogin(D.User + AtHost + " " + D.FirewallUser, D.Password, true);
        Add(TLoginStepKind::Command, "ACCT " + D.FirewallPassword, {200, 230});
        break;
    default:
        AddLogin(D.User, D.Password, true);
        break;
    }
}

bool TLoginSequence::Answer(int Code)
{
    if (Complete())
        return false;
    const TLoginStep& Step = Current();
    // The position moves on even when the reply is a refusal, so after a refused last step
    // Complete is true as well. Whether the login failed is told by the return value alone.
    ++FNext;
    switch (Step.Kind) {
    case TLoginStepKind::User:
        if (Code == 230) {
            // In without a password: the PASS steps of this login are not sent.
            while (!Complete() && Current().Kind == TLoginStepKind::Pass)
                ++FNext;
            return true;
        }
        return Code == 331;
    case TLoginStepKind::Pass:
        return Code == 230;
    case TLoginStepKind::Command:
        for (const int Accepted : Step.Accepted)
            if (Code == Accepted)
                return true;
        return false;
    }
    return false;
}

// The steps are made again from the data, so every PASS that carries the
// user's password (style 7's joined one too) sends the new one.
void TLoginSequence::SetPassword(const std::string& Password)
{
    FData.Password = Password;
    // The position can be kept because the number and order of the steps depend on the style, not
    // on the password. Build replaces the steps, so a reference got from Current before this call
    // is no longer valid.
    const std::size_t Next = FNext;
    Build();
    FNext = Next;
}

namespace {

bool RunStep(TFtpConn& Conn, const TLoginStep& Step)
{
    switch (Step.Kind) {
    case TLoginStepKind::User:
        Conn.UserName = Step.Text;
        return Conn.User();
    case TLoginStepKind::Pass:
        Conn.Password = Step.Text;
        return Conn.Pass();
    case TLoginStepKind::Command:
        return Conn.ExecCommand(Step.Text, Step.Accepted);
    }
    return false;
}

} // namespace

bool BlockingLogin(TFtpConn& Conn, TLoginSequence& Login, const std::function<bool(bool Ok)>& Checked)
{
    Conn.HostName = Login.ConnectHost();
    Conn.Port = Login.ConnectPort();
    if (!Checked(Conn.Open()))
        return false;
    while (!Login.Complete()) {
        // The order matters: when Checked says stop, the reply is not given to Answer and the
        // sequence stays at this step. When Checked lets a failed request pass, the status code
        // still decides.
        if (!Checked(RunStep(Conn, Login.Current())) || !Login.Answer(Conn.StatusCode))
            return false;
    }
    return true;
}
