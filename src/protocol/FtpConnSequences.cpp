/*
 * Runs each high-level FTP request as a set of steps held in one bit mask. A public method names
 * its request type and steps; HighLevelAsync makes its checks, resets the state of the previous
 * request and starts the sequencer. RunNextStep then takes the first step of StepOrder still in
 * the set, starts it and returns, leaving itself in FNextRequest as the continuation. Once no step
 * is left, it completes the request a single time with FLastResult.
 */
#include "protocol/FtpConn.h"

// ---------------------------------------------------------------------------
// High-level requests: fixed step sequences with one completion
// ---------------------------------------------------------------------------

namespace {

// The order in which the sequencer takes the steps of a set.
constexpr TFtpCommandKind StepOrder[] = {
    fcOpenStep,    fcUserStep,  fcPassStep, fcCwdStep,  fcCDupStep, fcTypeSetStep, fcPortStep,  fcRestStep,
    fcRetrStep,    fcStorStep,  fcAppeStep, fcListStep, fcNlstStep, fcSystStep,    fcMkdStep,   fcRmdStep,
    fcRenFromStep, fcRenToStep, fcSizeStep, fcDeleStep, fcPwdStep,  fcAborStep,    fcQuoteStep, fcQuitStep};

// The order and repetition of Kinds do not matter, because each kind only sets its bit. The order
// of execution comes from StepOrder alone.
constexpr TFtpStepSet Steps(std::initializer_list<TFtpCommandKind> Kinds)
{
    TFtpStepSet Set = 0;
    for (TFtpCommandKind K : Kinds)
        Set |= StepBit(K);
    return Set;
}

constexpr TFtpStepSet LoginSteps = Steps({fcOpenStep, fcUserStep, fcPassStep});
// CWD and QUIT stand far apart in StepOrder, so a request's own steps fall between them.
// FileSizeAsync, for example, runs OPEN, USER, PASS, CWD, SIZE, QUIT.
constexpr TFtpStepSet SessionSteps = LoginSteps | Steps({fcCwdStep, fcQuitStep});

} // namespace

void TCustomFtpConn::HighLevelAsync(TFtpRequest RqType, TFtpStepSet Steps)
{
    // Only a set that opens the connection itself is refused on a live one; sets such as PORT and
    // RETR are meant to run on the session already there.
    if (Connected() && (Steps & StepBit(fcOpenStep))) {
        RaiseError("FTP component already connected");
        return;
    }
    if (!CheckReady())
        return;
    // Must come before LastResponse is cleared below. A set with a QUIT step overwrites this copy
    // later.
    FLastResponseSave = LastResponse;
    FStatusCodeSave = -1;
    FHighLevelFlag = false;
    StartRequest(RqType);
    FHighLevelFlag = true;
    FStepSet = Steps;
    // SkipStep reads FCommandKind as the step that ran before. Clearing it keeps a USER or REST of
    // an earlier request from counting as part of this one.
    FCommandKind = fcNoKind;
    FLastResult = 0;
    LastResponse.clear();
    ErrorMessage.clear();
    FNextRequest = nullptr;
    RunNextStep();
}

void TCustomFtpConn::RunNextStep()
{
    // Emptying the set makes the loop below find nothing, so an aborted request falls through to
    // the normal completion, with 426 as its result.
    if (FState == ftpAbort) {
        FStepSet = 0;
        FLastResult = 426;
        ErrorMessage = AbortedText;
    }
    FNextRequest = [this] { RunNextStep(); };
    for (TFtpCommandKind Step : StepOrder) {
        if (!(FStepSet & StepBit(Step)))
            continue;
        // The bit goes before the step is tested or started, so a step is taken at most once and
        // the next call carries on behind it.
        FStepSet &= ~StepBit(Step);
        if (SkipStep(Step))
            continue;
        if (Step == fcQuitStep) {
            // Keeps the reply and code of the step before QUIT, which is the answer the caller
            // asked for, before QUIT brings its own.
            FLastResponseSave = LastResponse;
            FStatusCodeSave = StatusCode;
        }
        // A step can refuse without throwing. A count that moves while StartStep runs shows that.
        const int Refusals = FRefusals;
        std::string Failure;
        try {
            StartStep(Step);
        } catch (std::exception& E) {
            Failure = E.what();
        }
        // A step that refuses to start ends the whole request; it never
        // leaves it hanging nor lets it pass for done.
        if (Failure.empty() && FRefusals != Refusals && !RequestPending())
            Failure = FLastRefusal;
        // The id check keeps a request that already ended inside StartStep from being ended a
        // second time.
        if (!Failure.empty() && FEndedRequestId != FRequestId) {
            FRequestDoneFlag = false;
            FailRequest(500, Failure);
        }
        return;
    }
    FStepSet = 0;
    // This call set the continuation itself further up; it has to go before the completion, or the
    // finished sequence could be entered again.
    FNextRequest = nullptr;
    FRequestDoneFlag = false;
    TriggerRequestDone(FLastResult);
}

// The conditions of the sequence: a USER answered 230 needs no PASS; CWD only
// with a folder; a transfer starts at an offset only right after REST.
bool TCustomFtpConn::SkipStep(TFtpCommandKind Step)
{
    switch (Step) {
    case fcPassStep:
        // Only 331 asks for a password, so after USER any other code skips PASS.
        return FCommandKind == fcUserStep && StatusCode != 331;
    case fcCwdStep:
        return HostDirName.empty();
    case fcRetrStep:
    case fcStorStep:
        // This case never skips; it is here for its side effect. Without it, an offset left by an
        // earlier restart would carry over into a plain GetAsync or PutAsync.
        if (FCommandKind != fcRestStep)
            ResumeAt = 0;
        return false;
    default:
        return false;
    }
}

void TCustomFtpConn::StartStep(TFtpCommandKind Step)
{
    switch (Step) {
    case fcOpenStep:
        OpenAsync();
        break;
    case fcUserStep:
        UserAsync();
        break;
    case fcPassStep:
        PassAsync();
        break;
    case fcCwdStep:
        CwdAsync();
        break;
    case fcCDupStep:
        CDupAsync();
        break;
    case fcTypeSetStep:
        TypeSetAsync();
        break;
    case fcPortStep:
        PortAsync();
        break;
    case fcRestStep:
        RestAsync();
        break;
    case fcRetrStep:
        RetrAsync();
        break;
    case fcStorStep:
        StorAsync();
        break;
    case fcAppeStep:
        AppeAsync();
        break;
    case fcListStep:
        ListAsync();
        break;
    case fcNlstStep:
        NlstAsync();
        break;
    case fcSystStep:
        SystAsync();
        break;
    case fcMkdStep:
        MkdAsync();
        break;
    case fcRmdStep:
        RmdAsync();
        break;
    case fcRenFromStep:
        RenFromAsync();
        break;
    case fcRenToStep:
        RenToAsync();
        break;
    case fcSizeStep:
        SizeAsync();
        break;
    case fcDeleStep:
        DeleAsync();
        break;
    case fcPwdStep:
        PwdAsync();
        break;
    case fcAborStep:
        AborAsync();
        break;
    case fcQuoteStep:
        QuoteAsync();
        break;
    case fcQuitStep:
        QuitAsync();
        break;
    // A step added to StepOrder needs its own case: this branch starts nothing and reports no
    // failure, so RunNextStep would return with nothing under way to continue the sequence.
    default:
        break;
    }
}

void TCustomFtpConn::ConnectAsync()
{
    // Without a QUIT step, the session stays open for the requests that follow.
    HighLevelAsync(frConnect, LoginSteps);
}
void TCustomFtpConn::GetAsync()
{
    HighLevelAsync(frGet, SessionSteps | Steps({fcTypeSetStep, fcPortStep, fcRetrStep}));
}
void TCustomFtpConn::ReceiveAsync()
{
    HighLevelAsync(frReceive, Steps({fcPortStep, fcRetrStep}));
}
void TCustomFtpConn::RestartReceiveAsync()
{
    // REST keeps ResumeAt alive for RETR, since SkipStep finds it as the step just before.
    HighLevelAsync(frRestartReceive, Steps({fcPortStep, fcRestStep, fcRetrStep}));
}
void TCustomFtpConn::RestartGetAsync()
{
    HighLevelAsync(frRestartGet, SessionSteps | Steps({fcTypeSetStep, fcPortStep, fcRestStep, fcRetrStep}));
}
void TCustomFtpConn::TransmitAsync()
{
    HighLevelAsync(frTransmit, Steps({fcPortStep, fcStorStep}));
}
void TCustomFtpConn::RestartTransmitAsync()
{
    // RETR lies between REST and STOR in StepOrder but is not in this set, so STOR still sees REST
    // as the step before it and keeps the offset.
    HighLevelAsync(frRestartTransmit, Steps({fcPortStep, fcRestStep, fcStorStep}));
}
void TCustomFtpConn::PutAsync()
{
    HighLevelAsync(frPut, SessionSteps | Steps({fcTypeSetStep, fcPortStep, fcStorStep}));
}
void TCustomFtpConn::RestartPutAsync()
{
    HighLevelAsync(frRestartPut, SessionSteps | Steps({fcTypeSetStep, fcPortStep, fcRestStep, fcStorStep}));
}
void TCustomFtpConn::AppendAsync()
{
    HighLevelAsync(frAppend, Steps({fcPortStep, fcAppeStep}));
}
void TCustomFtpConn::PutAppendAsync()
{
    // Reports the same request type as PutAsync, so a completion handler cannot tell the two apart
    // by type.
    HighLevelAsync(frPut, SessionSteps | Steps({fcTypeSetStep, fcPortStep, fcAppeStep}));
}
void TCustomFtpConn::DirAsync()
{
    HighLevelAsync(frDir, Steps({fcPortStep, fcListStep}));
}
void TCustomFtpConn::DirectoryAsync()
{
    HighLevelAsync(frDirectory, SessionSteps | Steps({fcPortStep, fcListStep}));
}
void TCustomFtpConn::LsAsync()
{
    HighLevelAsync(frLs, Steps({fcPortStep, fcNlstStep}));
}
void TCustomFtpConn::ListFilesAsync()
{
    HighLevelAsync(frList, SessionSteps | Steps({fcPortStep, fcNlstStep}));
}
void TCustomFtpConn::SystemAsync()
{
    // Built on LoginSteps rather than SessionSteps, so HostDirName plays no part here.
    HighLevelAsync(frSystem, LoginSteps | Steps({fcSystStep, fcQuitStep}));
}
void TCustomFtpConn::FileSizeAsync()
{
    HighLevelAsync(frSize, SessionSteps | Steps({fcSizeStep}));
}
void TCustomFtpConn::MkdirAsync()
{
    HighLevelAsync(frMkdir, SessionSteps | Steps({fcMkdStep}));
}
void TCustomFtpConn::RmdirAsync()
{
    HighLevelAsync(frRmdir, SessionSteps | Steps({fcRmdStep}));
}
void TCustomFtpConn::DeleteAsync()
{
    HighLevelAsync(frDelete, SessionSteps | Steps({fcDeleStep}));
}
void TCustomFtpConn::DoQuoteAsync()
{
    HighLevelAsync(frDoQuote, SessionSteps | Steps({fcQuoteStep}));
}
void TCustomFtpConn::RenameFileAsync()
{
    HighLevelAsync(frRenameFile, SessionSteps | Steps({fcRenFromStep, fcRenToStep}));
}
void TCustomFtpConn::RenameAsync()
{
    HighLevelAsync(frRename, Steps({fcRenFromStep, fcRenToStep}));
}
