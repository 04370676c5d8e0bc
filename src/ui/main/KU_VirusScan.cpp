/*
 * Decides from the options whether a downloaded file gets scanned, and builds the scanner's
 * argument list.
 */
#include "ui/main/KU_VirusScan.h"

#include "engine/KU_Utilities.h"
#include "platform/Process.h"
#include "rtl/SysUtils.h"

bool ShouldScanDownload(const TOptions& Options, const std::string& LocalFile)
{
    return Options.UseAntiVirus &&
           (!Options.AVTypeOnly || MatchesExtList(ExtractFileExt(LocalFile), Options.AVType, ';'));
}

std::vector<std::string> ScannerArguments(const std::string& CommandLine, const std::string& LocalFile)
{
    std::vector<std::string> Arguments = SplitCommandLine(CommandLine);
    // Replacing after the split turns "scan %filename" with "/tmp/a b" into two arguments, not
    // three.
    for (std::string& Argument : Arguments)
        Argument = StringReplace(Argument, "%filename", LocalFile, rfReplaceAll);
    return Arguments;
}
