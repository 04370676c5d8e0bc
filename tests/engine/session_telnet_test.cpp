// The browsing session against a server that applies the Telnet rules to its
// control connection and doubles 0xFF in its replies: every operation on
// names that hold 0xFF (CWD and LIST, MKD, RNFR and RNTO, SITE CHMOD, the
// delete walk's DELE and RMD, RMD of a folder) names the exact file, the
// folder that PWD reports is the one entered, and the log shows the names as
// the user knows them.
#include "session_fake.h"

#include "engine/KU_FtpMain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using ::testing::Contains;
using ::testing::IsSupersetOf;

namespace {

const std::string Folder = "/home/bob/d\xFFir";
const std::string File = "y\xFF.bin";
const std::string Renamed = "z\xFF.bin";
const std::string Sub = "s\xFFub";
const std::string Made = "n\xFFow";
const std::string Inner = "f\xFF";

std::string Line(bool Dir, const std::string& Name)
{
    return std::string(Dir ? "drwxr-xr-x" : "-rw-r--r--") + " 1 bob users 10 Jan 01 12:00 " + Name + "\r\n";
}

class SessionTelnetTest : public kxtest::SessionFakeTest
{
protected:
    void SetUp() override
    {
        SessionFakeTest::SetUp();
        direct();
        Srv.telnet(true);
    }
};

TEST_F(SessionTelnetTest, EveryOperationNamesTheExactFile)
{
    const std::string Listing = Line(false, File) + Line(true, Sub);
    scriptLogin();
    scriptChain();
    scriptListing(Folder, Listing);
    Srv.expect("MKD " + Folder + "/" + Made).reply("257 \"" + Folder + "/" + Made + "\" created.\r\n");
    Srv.expect("RNFR " + Folder + "/" + File).reply("350 Ready.\r\n");
    Srv.expect("RNTO " + Folder + "/" + Renamed).reply("250 Renamed.\r\n");
    scriptListing(Folder, Listing);
    Srv.expect("SITE CHMOD 600 " + Folder + "/" + Renamed).reply("200 Mode set.\r\n");
    // The delete walk enters the sub-folder, lists it, deletes what it holds,
    // removes it and lists the folder again.
    Srv.expect("CWD " + Folder + "/" + Sub + "/").reply("250 OK.\r\n");
    Srv.expect("PWD").reply("257 \"" + Folder + "/" + Sub + "\"\r\n");
    scriptPasvList(Line(false, Inner));
    Srv.expect("DELE " + Folder + "/" + Sub + "/" + Inner).reply("250 Deleted.\r\n");
    Srv.expect("RMD " + Folder + "/" + Sub).reply("250 Removed.\r\n");
    scriptListing(Folder, Line(false, Renamed));
    Srv.expect("RMD " + Folder + "/" + Made).reply("250 Removed.\r\n");
    Srv.expectClose();
    connectAndWaitDone();

    run([&] { S->ChangeDir(Folder, true); });
    EXPECT_EQ(S->RemoteDir(), Folder + "/") << "the PWD reply's doubled 0xFF is one byte again";
    EXPECT_THAT(run([&] { S->MakeDir(Made, true); }), Contains("DirCreated:" + Folder + "/" + Made));
    run([&] { S->Rename(File, Renamed); });
    TStringList Items;
    Items.Add(Renamed);
    run([&] { S->SetAttributes(Items, "600", true); });
    TStringList Delete;
    Delete.Add(Folder + "/" + Sub + "/");
    run([&] { S->DeleteItems(Delete, true); });
    TStringList Remove;
    Remove.Add(Folder + "/" + Made + "/");
    run([&] { S->RemoveFolders(Remove, true); });
    EXPECT_EQ(S->RemoteDir(), Folder + "/");

    // The log shows each command as the user knows it, not its wire form.
    EXPECT_THAT(shownCommands(),
                IsSupersetOf({"CWD " + Folder + "/", "MKD " + Folder + "/" + Made,
                              "RNFR " + Folder + "/" + File, "RNTO " + Folder + "/" + Renamed,
                              "SITE CHMOD 600 " + Folder + "/" + Renamed, "RMD " + Folder + "/" + Made}));
    S->Disconnect();
}

} // namespace
