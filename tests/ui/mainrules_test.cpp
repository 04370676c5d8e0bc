// The main window's rules that need no widget: log lines and their colours,
// window placement, the pane splitters' limits, the transfer arrows, the
// ASCII extension list and the local start folder.
#include "ui/main/KU_LogLines.h"
#include "ui/rules/KU_MainLayout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Line and HasColor count only where Added is true, and Color only where HasColor is true as well,
// so the rows that expect no line leave blank fillers there.
struct TLogCase
{
    const char* Name;
    std::string Text;
    bool IsError;
    bool Added;
    std::string Line;
    bool HasColor;
    TColor Color;
};

// Gives each kind its own colour, so a mix-up between two kinds cannot pass by chance. Only the
// info kind text is set here; the command, reply and error rows rely on the default texts of
// TDisplaySettings.
TDisplaySettings Display()
{
    TDisplaySettings D;
    D.LogCommandColor = 0x111111;
    D.LogResponseColor = 0x222222;
    D.LogResponseErrColor = 0x333333;
    D.LogErrorColor = 0x444444;
    D.LogInfoColor = 0x555555;
    D.LogInfoText = "Info\t";
    return D;
}

} // namespace

TEST(LogLines, KindsColoursAndOneLine)
{
    // IsError changes the colour of a reply: the 230 row gets 0x222222, while the 530 row with the
    // flag set gets 0x333333. The rows on line ends keep every message to one log line: a CR LF
    // pair vanishes, joining its neighbours, while a lone CR or LF becomes a blank, so the text
    // after it cannot pass for an entry of another kind.
    const TLogCase Cases[] = {
        {"command", ">\t USER kx", false, true, ">\t USER kx", true, 0x111111},
        {"reply", "<\t 230 ok", false, true, "<\t 230 ok", true, 0x222222},
        {"reply reporting an error", "<\t 530 no", true, true, "<\t 530 no", true, 0x333333},
        {"error", "!\t Could not login", true, true, "!\t Could not login", true, 0x444444},
        {"info kind of any case", "INFO\t Login completed.", false, true, "INFO\t Login completed.", true,
         0x555555},
        {"unknown kind keeps the colour", "?\t text", false, true, "?\t text", false, 0},
        {"CR LF pairs are deleted", "<\t 220-a\r\n220 b", false, true, "<\t 220-a220 b", true, 0x222222},
        {"a lone CR cannot start a line", "<\t 220 a\r!\t fake", false, true, "<\t 220 a !\t fake", true,
         0x222222},
        {"a lone LF cannot start a line", "<\t 220 a\n!\t fake", false, true, "<\t 220 a !\t fake", true,
         0x222222},
        {"no TAB: nothing", "> no tab", false, false, "", false, 0},
        {"empty: nothing", "", false, false, "", false, 0},
        {"only CR LF: nothing", "\r\n", false, false, "", false, 0},
        {"HTML stays text", "<\t <b>x</b>", false, true, "<\t <b>x</b>", true, 0x222222},
    };
    const TDisplaySettings D = Display();
    for (const TLogCase& C : Cases) {
        TLogLine Line;
        EXPECT_EQ(MakeLogLine(D, C.Text, C.IsError, Line), C.Added) << C.Name;
        // A refused text promises nothing about the contents of Line, so only the return value is
        // checked.
        if (!C.Added)
            continue;
        EXPECT_EQ(Line.Text, C.Line) << C.Name;
        EXPECT_EQ(Line.HasColor, C.HasColor) << C.Name;
        if (C.HasColor) {
            EXPECT_EQ(Line.Color, C.Color) << C.Name;
        }
    }
}

// Commands are matched before errors, so the text ">\t boom" gets 0x111111 although the error flag
// is set.
TEST(LogLines, EqualKindTextsTakeTheFirstKindsColour)
{
    TDisplaySettings D = Display();
    D.LogErrorText = ">\t"; // the same text as commands
    TLogLine Line;
    ASSERT_TRUE(MakeLogLine(D, MakeLogText(D, lkError, "boom"), true, Line));
    EXPECT_EQ(Line.Color, D.LogCommandColor);
}

// Kind texts are the user's own words, in any script, matched without case.
TEST(LogLines, KindTextsBeyondAsciiMatchWithoutCase)
{
    TDisplaySettings D = Display();
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the b
    // and e of "bersicht" would be read as part of \x9C. In UTF-8 the capital is C3 9C and the
    // small letter C3 BC, so folding only A to Z would miss the match.
    D.LogInfoText = "\xC3\x9C" "bersicht\t"; // Übersicht
    TLogLine Line;
    ASSERT_TRUE(MakeLogLine(D, "\xC3\x9C" "BERSICHT\t x", false, Line));
    EXPECT_TRUE(Line.HasColor);
    EXPECT_EQ(Line.Color, D.LogInfoColor);
    ASSERT_TRUE(MakeLogLine(D, "\xC3\xBC" "bersicht\t x", false, Line)); // übersicht
    EXPECT_EQ(Line.Color, D.LogInfoColor);
    // Case is ignored but the accent is not. Line still holds HasColor as true from the call
    // before, so the call has to write false itself.
    ASSERT_TRUE(MakeLogLine(D, "Ubersicht\t x", false, Line));
    EXPECT_FALSE(Line.HasColor);
}

TEST(LogLines, MessagesGetTheirKindTextAndABlank)
{
    const TDisplaySettings D = Display();
    EXPECT_EQ(MakeLogText(D, lkCommand, "PWD"), ">\t PWD");
    EXPECT_EQ(MakeLogText(D, lkResponse, "257"), "<\t 257");
    EXPECT_EQ(MakeLogText(D, lkError, "x"), "!\t x");
    EXPECT_EQ(MakeLogText(D, lkInfo, "y"), "Info\t y");
    // The pair has to be handled before its single characters, otherwise "a\r\nb" would give two
    // blanks instead of "ab".
    EXPECT_EQ(OneLine("a\r\nb\rc\nd"), "ab c d");
}

// A maximized window is stored with its four numbers negated. The sign of the size decides, not
// that of the position: a left of -30 with a width of 640 is a normal window, and a maximized one
// at the origin has no sign in X and Y. With X equal to CX and Y equal to CY, a 500 by 470 window
// is centred: (1600 - 500) / 2 = 550 and (1000 - 470) / 2 = 265.
TEST(WindowPlacement, StoredBoundsTable)
{
    const QRect Screen(0, 0, 1600, 1000);
    struct TCase
    {
        const char* Name;
        int X, Y, CX, CY;
        QRect Normal;
        bool Maximized;
    } Cases[] = {
        {"first start", 0, 0, 0, 0, QRect(550, 265, 500, 470), false},
        {"pairs equal count as never stored", 300, 200, 300, 200, QRect(550, 265, 500, 470), false},
        {"normal window", 10, 20, 640, 480, QRect(10, 20, 640, 480), false},
        {"normal window at a negative left", -30, 20, 640, 480, QRect(-30, 20, 640, 480), false},
        {"maximized", -10, -20, -640, -480, QRect(10, 20, 640, 480), true},
        {"maximized from the origin", 0, 0, -640, -480, QRect(0, 0, 640, 480), true},
    };
    for (const TCase& C : Cases) {
        TSettings S;
        S.X = C.X;
        S.Y = C.Y;
        S.CX = C.CX;
        S.CY = C.CY;
        const TWindowPlacement P = PlacementFromSettings(S, Screen);
        EXPECT_EQ(P.Normal, C.Normal) << C.Name;
        EXPECT_EQ(P.Maximized, C.Maximized) << C.Name;
    }
}

TEST(WindowPlacement, StoringAndReadingBackGiveTheSamePlacement)
{
    const QRect Screen(0, 0, 1600, 1000);
    for (const TWindowPlacement P :
         {TWindowPlacement{QRect(10, 20, 640, 480), false}, TWindowPlacement{QRect(10, 20, 640, 480), true},
          TWindowPlacement{QRect(0, 0, 700, 500), true}}) {
        TSettings S;
        StorePlacement(S, P);
        const TWindowPlacement Back = PlacementFromSettings(S, Screen);
        EXPECT_EQ(Back.Normal, P.Normal);
        EXPECT_EQ(Back.Maximized, P.Maximized);
    }
    // The round trip would pass with any encoding that both functions share, so the stored signs
    // are pinned here too.
    TSettings S;
    StorePlacement(S, {QRect(10, 20, 640, 480), true});
    EXPECT_EQ(S.X, -10);
    EXPECT_EQ(S.CY, -480);
}

// The size must also be above 50. With the queue shown, 333 + 100 = 433 still fits below 434, and
// 334 does not. The steps build on each other, since L keeps each change.
TEST(PaneLimits, LogPaneTable)
{
    // Client 600 high, a tool bar of 40, a queue pane of 100.
    TPaneLimits L;
    L.ClientHeight = 600;
    L.LogVisible = true;
    L.QueueVisible = true;
    L.QueueHeight = 100;
    L.ToolBarVisible = true;
    L.ToolBarHeight = 40;
    // Room: 600 - 126 - 40 = 434; the size plus the queue must stay below it.
    EXPECT_FALSE(LogPaneSizeAccepted(L, 50));
    EXPECT_TRUE(LogPaneSizeAccepted(L, 51));
    EXPECT_TRUE(LogPaneSizeAccepted(L, 333));
    EXPECT_FALSE(LogPaneSizeAccepted(L, 334));
    L.QueueVisible = false; // the hidden queue pane takes no room
    EXPECT_TRUE(LogPaneSizeAccepted(L, 433));
    EXPECT_FALSE(LogPaneSizeAccepted(L, 434));
    L.ToolBarVisible = false; // nor does a hidden tool bar
    EXPECT_TRUE(LogPaneSizeAccepted(L, 473));
    EXPECT_FALSE(LogPaneSizeAccepted(L, 474));
    // A hidden log pane refuses even a size that fits.
    L.LogVisible = false;
    EXPECT_FALSE(LogPaneSizeAccepted(L, 100));
}

TEST(PaneLimits, QueuePaneTable)
{
    TPaneLimits L;
    L.ClientHeight = 600;
    L.LogVisible = true;
    L.QueueVisible = true;
    L.LogSplitterTop = 150;
    // The log splitter's top plus the size must stay below 600 - 126 = 474.
    EXPECT_FALSE(QueuePaneSizeAccepted(L, 50));
    EXPECT_TRUE(QueuePaneSizeAccepted(L, 51));
    // 150 + 323 = 473 is the last sum below the limit.
    EXPECT_TRUE(QueuePaneSizeAccepted(L, 323));
    EXPECT_FALSE(QueuePaneSizeAccepted(L, 324));
    L.LogVisible = false; // without the log only the 50 counts
    // Even a size beyond the client height of 600 passes, as no upper limit applies here.
    EXPECT_TRUE(QueuePaneSizeAccepted(L, 2000));
    EXPECT_FALSE(QueuePaneSizeAccepted(L, 50));
    L.QueueVisible = false;
    EXPECT_FALSE(QueuePaneSizeAccepted(L, 100));
}

// The two buttons and a gap of 8 are centred as one block: (200 - 100) / 2 = 50, and the second
// top is 50 + 46 + 8 = 104. In a height of 30 the first top stops at 0 instead of going negative,
// and the second keeps its distance though it lies below the area.
TEST(TransferArrows, CentredOrFromTheTop)
{
    EXPECT_EQ(TransferButtonTops(200, 46, 46), std::make_pair(50, 104));
    EXPECT_EQ(TransferButtonTops(110, 46, 46), std::make_pair(5, 59));
    EXPECT_EQ(TransferButtonTops(100, 46, 46), std::make_pair(0, 54)); // 46 + 46 + 8 does not fit
    EXPECT_EQ(TransferButtonTops(30, 46, 46), std::make_pair(0, 54));
}

TEST(Settings, AsciiTypeWithDotsBecomesAList)
{
    // Each dot counts as a separator, and the one this leaves in front is dropped.
    EXPECT_EQ(AsciiTypeFromStored(".txt.htm.html"), "txt;htm;html");
    EXPECT_EQ(AsciiTypeFromStored("txt;htm"), "txt;htm");
    EXPECT_EQ(AsciiTypeFromStored(";;txt"), ";txt"); // one leading separator goes
    EXPECT_EQ(AsciiTypeFromStored(""), "");
    EXPECT_EQ(AsciiTypeFromStored("."), "");
}

TEST(LocalStartFolder, RememberedDefaultDriveOrProgramFolder)
{
    const std::set<std::string> Existing = {"/home/ann/", "/data/work/"};
    // The match is exact, including the closing slash, so "/data" itself does not count as
    // existing.
    auto Exists = [&](const std::string& P) { return Existing.count(P) > 0; };
    const QStringList Roots = {"/", "/data", "/media/usb"};
    TOptions O;
    O.LocalFolder = "/data/work/";
    O.DefaultFolder = "/home/ann/";
    // The remembered folder exists too, but is ignored until RememberLastFolder is set.
    EXPECT_EQ(LocalStartFolder(O, Exists, Roots, "/opt/kx/"), "/home/ann/");
    O.RememberLastFolder = true;
    EXPECT_EQ(LocalStartFolder(O, Exists, Roots, "/opt/kx/"), "/data/work/");
    O.LocalFolder = "/data/gone/";
    // Both "/" and "/data" begin the lost path; the longer root wins although "/" comes first. It
    // is returned as listed, without a closing slash.
    EXPECT_EQ(LocalStartFolder(O, Exists, Roots, "/opt/kx/"), "/data");
    O.LocalFolder = "/media/usb/x/";
    EXPECT_EQ(LocalStartFolder(O, Exists, Roots, "/opt/kx/"), "/media/usb");
    O.LocalFolder = "";
    // An empty remembered folder leads to the program folder, not to the default folder, even
    // though that one exists.
    EXPECT_EQ(LocalStartFolder(O, Exists, Roots, "/opt/kx/"), "/opt/kx/");
    EXPECT_EQ(LocalStartFolder(O, Exists, {}, "/opt/kx/"), "/opt/kx/");
}
