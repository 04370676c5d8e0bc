#include "FtpTestServer.h"

#include "FreePort.h"
#include "LoopbackSocket.h"
#include "TestFiles.h"

#include "PlainFtpClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <ftw.h>
#include <iostream>
#include <pwd.h>
#include <random>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxtest {

namespace {

constexpr int StartTimeoutMs = 10000;
constexpr int StopTimeoutMs = 5000;
constexpr int PassivePorts = 20;
constexpr int SkipExitCode = 77;

std::string JoinPath(const std::string& Dir, const std::string& Name)
{
    return !Dir.empty() && Dir.back() == '/' ? Dir + Name : Dir + "/" + Name;
}

QString Q(const std::string& S)
{
    return QString::fromStdString(S);
}

bool SetMode(const QString& Path, mode_t Mode)
{
    return ::chmod(QFile::encodeName(Path).constData(), Mode) == 0;
}

std::string Tail(const std::string& Text, size_t Max = 8000)
{
    return Text.size() <= Max ? Text : "..." + Text.substr(Text.size() - Max);
}

// A folder name no other run uses: the hint's letters and digits and a random tail.
std::string UniqueFolderName(const std::string& Hint)
{
    std::string Name = "kx-";
    for (const char C : Hint.substr(0, 60))
        Name += std::isalnum(static_cast<unsigned char>(C)) ? C : '_';
    std::random_device Random;
    char Suffix[16];
    std::snprintf(Suffix, sizeof Suffix, "-%08x", Random());
    return Name + Suffix;
}

std::string BaseName(const std::string& Path)
{
    const std::string Bare = Path.size() > 1 && Path.back() == '/' ? Path.substr(0, Path.size() - 1) : Path;
    const std::size_t Slash = Bare.rfind('/');
    return Slash == std::string::npos ? Bare : Bare.substr(Slash + 1);
}

// The name in a line of a Unix listing ("ls -l"): what follows the eighth
// field and one blank, without a link's " -> target"; empty for other lines
// ("total N").
std::string UnixListedName(const std::string& Line)
{
    std::size_t At = 0;
    for (int Field = 0; Field < 8; ++Field) {
        At = Line.find_first_not_of(' ', At);
        if (At == std::string::npos)
            return {};
        At = Line.find(' ', At);
        if (At == std::string::npos)
            return {};
    }
    const std::string Name = Line.substr(At + 1);
    return Line[0] == 'l' ? Name.substr(0, Name.find(" -> ")) : Name;
}

// The names a listing Command sends, read from each line by NameOf; "."
// and ".." left out.
std::vector<std::string> NamesSent(PlainFtpClient& Client, const std::string& Command,
                                   std::string (*NameOf)(const std::string&))
{
    std::string Data;
    if (!Client.passiveReceive(Command, Data))
        return {}; // some servers refuse NLST of an empty folder
    std::vector<std::string> Names;
    std::size_t Start = 0;
    while (Start < Data.size()) {
        std::size_t End = Data.find('\n', Start);
        if (End == std::string::npos)
            End = Data.size();
        std::string Line = Data.substr(Start, End - Start);
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        const std::string Name = NameOf(Line);
        if (!Name.empty() && Name != "." && Name != "..")
            Names.push_back(Name);
        Start = End + 1;
    }
    return Names;
}

// The names NLST gives for Dir (servers give bare names or whole paths).
std::vector<std::string> RemoteNames(PlainFtpClient& Client, const std::string& Dir)
{
    return NamesSent(Client, "NLST " + Dir, BaseName);
}

// The names a plain LIST of Dir shows.
std::vector<std::string> ListedNames(PlainFtpClient& Client, const std::string& Dir)
{
    return NamesSent(Client, "LIST " + Dir, UnixListedName);
}

// Deletes Dir and what it holds over FTP: DELE first (files and links), and
// only what DELE refuses is taken for a folder.
void RemoveRemoteTree(PlainFtpClient& Client, const std::string& Dir, int Depth)
{
    if (Depth > 32)
        return;
    for (const std::string& Name : RemoteNames(Client, Dir)) {
        const std::string Path = JoinPath(Dir, Name);
        if (Client.command("DELE " + Path) != 250)
            RemoveRemoteTree(Client, Path, Depth + 1);
    }
    Client.command("RMD " + Dir);
}

// Removes the tree at Path on this disk, names taken as the bytes they are,
// links removed as links and never followed.
bool RemoveLocalTree(const std::string& Path)
{
    const auto RemoveEntry = [](const char* Entry, const struct stat*, int, FTW*) { return ::remove(Entry); };
    return ::nftw(Path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

} // namespace

FtpTestServer::FtpTestServer(FtpServerKind AKind) : Kind(AKind) {}

FtpTestServer::~FtpTestServer()
{
    stop();
}

void FtpTestServer::fail(const std::string& Text)
{
    if (ErrorText.empty())
        ErrorText = std::string(ServerKindName(Kind)) + ": " + Text;
}

void FtpTestServer::skip(const std::string& Text)
{
    SkipText = std::string(ServerKindName(Kind)) + ": " + Text;
}

std::string FtpTestServer::remotePath(const std::string& Name) const
{
    return JoinPath(RemoteDir, Name);
}

const std::string& FtpTestServer::localDir() const
{
    if (!hasLocalDir())
        throw std::logic_error("the server's folder is not on this disk (KESTRIX_TEST_FTP_DIR is not set): "
                               "a test that needs it starts with KX_NEED_SERVER_DISK()");
    return LocalDir;
}

std::string FtpTestServer::localPath(const std::string& Name) const
{
    return JoinPath(localDir(), Name);
}

bool FtpTestServer::putFile(const std::string& Name, const std::string& Bytes) const
{
    const std::string Path = localPath(Name);
    if (!WriteFileBytes(Path, Bytes) || ::chmod(Path.c_str(), 0666) != 0)
        return false;
    // Only root gives files away; a test that runs as the server's account owns them already.
    return OwnerUid == static_cast<uid_t>(-1) || ::geteuid() != 0 ||
           ::lchown(Path.c_str(), OwnerUid, OwnerGid) == 0;
}

bool FtpTestServer::logIn(PlainFtpClient& Client) const
{
    return Client.connect(Host, Port) && Client.readReply() == 220 && Client.login(User, Password);
}

bool FtpTestServer::fetch(const std::string& Name, std::string& Bytes, bool Text) const
{
    PlainFtpClient Client;
    Bytes.clear();
    return logIn(Client) && Client.command(Text ? "TYPE A" : "TYPE I") == 200 &&
           Client.passiveReceive("RETR " + remotePath(Name), Bytes);
}

bool FtpTestServer::store(const std::string& Name, const std::string& Bytes, bool Text) const
{
    PlainFtpClient Client;
    return logIn(Client) && Client.command(Text ? "TYPE A" : "TYPE I") == 200 &&
           Client.passiveSend("STOR " + remotePath(Name), Bytes);
}

// The STOR after REST tells: a preliminary reply takes the upload, a refusal
// comes at once. The probe's own data is not waited for (a server may take
// its time over an upload cut that short); the file goes with the folder.
bool FtpTestServer::resumesUploads() const
{
    const std::string Probe = remotePath("kx-restart-probe");
    PlainFtpClient Client;
    if (!logIn(Client) || Client.command("TYPE I") != 200 || !Client.passiveSend("STOR " + Probe, "ab"))
        return false;
    const Fd Data = Client.openPassive();
    if (!Data.valid() || Client.command("REST 1") != 350)
        return false;
    const int Reply = Client.command("STOR " + Probe);
    return Reply >= 100 && Reply < 200;
}

bool FtpTestServer::acceptsAnonymous() const
{
    PlainFtpClient Client;
    return Client.connect(Host, Port) && Client.readReply() == 220 &&
           Client.login("anonymous", "guest@kestrix.example");
}

bool FtpTestServer::lists(const std::string& Dir, const std::string& Name) const
{
    PlainFtpClient Client;
    if (!logIn(Client))
        return false;
    const std::vector<std::string> Names = ListedNames(Client, Dir);
    return std::find(Names.begin(), Names.end(), Name) != Names.end();
}

std::string FtpTestServer::storedName(const std::string& Name) const
{
    const std::string Dir = remotePath(UniqueFolderName("name-probe"));
    PlainFtpClient Client;
    if (!logIn(Client) || Client.command("MKD " + Dir) != 257)
        return {};
    std::string Held;
    if (Client.command("TYPE I") == 200 && Client.passiveSend("STOR " + JoinPath(Dir, Name), "probe")) {
        const std::vector<std::string> Names = RemoteNames(Client, Dir);
        if (Names.size() == 1)
            Held = Names.front();
    }
    RemoveRemoteTree(Client, Dir, 0);
    return Held;
}

// The link is deleted when DELE succeeds, the link is gone and the folder it
// names is still there.
bool FtpTestServer::deletesLinksToFolders() const
{
    const std::string Name = UniqueFolderName("link-probe");
    const std::string Link = localPath(Name), Target = Link + "-folder";
    if (::mkdir(Target.c_str(), 0777) != 0)
        return false;
    bool Deleted = false;
    if (::symlink(Target.c_str(), Link.c_str()) == 0) {
        PlainFtpClient Client;
        struct stat Info;
        Deleted = logIn(Client) && Client.command("DELE " + remotePath(Name)) / 100 == 2 &&
                  ::lstat(Link.c_str(), &Info) != 0 && ::lstat(Target.c_str(), &Info) == 0;
        ::unlink(Link.c_str());
    }
    ::rmdir(Target.c_str());
    return Deleted;
}

bool FtpTestServer::enterTestFolder(const std::string& Hint)
{
    leaveTestFolder();
    const std::string Name = UniqueFolderName(Hint);
    if (!(External ? makeRemoteTestFolder(Name) : makeLocalTestFolder(Name)))
        return false;
    TestFolder = Name;
    RemoteDir = JoinPath(BaseRemoteDir, Name);
    if (hasLocalDir())
        LocalDir = JoinPath(BaseLocalDir, Name);
    return true;
}

// Everyone may write in it: the server's account is not the test's.
bool FtpTestServer::makeLocalTestFolder(const std::string& Name)
{
    const std::string Path = JoinPath(BaseLocalDir, Name);
    if (::mkdir(Path.c_str(), 0777) == 0 && SetMode(Q(Path), 0777))
        return true;
    fail("cannot make the test folder " + Path);
    return false;
}

// An outside server makes the folder itself, so nothing is written on this
// disk before the server has shown that KESTRIX_TEST_FTP_DIR is its folder:
// the new folder must appear there.
bool FtpTestServer::makeRemoteTestFolder(const std::string& Name)
{
    PlainFtpClient Client;
    const std::string Path = JoinPath(BaseRemoteDir, Name);
    if (!logIn(Client) || Client.command("MKD " + Path) != 257) {
        fail("cannot make the test folder " + Path + " on the server: " + Client.lastReply());
        return false;
    }
    if (!hasLocalDir())
        return true;
    const std::string Local = JoinPath(BaseLocalDir, Name);
    struct stat Info;
    if (::lstat(Local.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode)) {
        Client.command("RMD " + Path);
        fail("the folder " + Path + " the server made is not " + Local +
             ": KESTRIX_TEST_FTP_DIR must be the local path of the URL's folder");
        return false;
    }
    // The test writes there too, and the server reads and replaces what it wrote.
    if (!SetMode(Q(Local), 0777) && ::access(Local.c_str(), W_OK) != 0) {
        fail("the test cannot write in " + Local);
        return false;
    }
    OwnerUid = Info.st_uid;
    OwnerGid = Info.st_gid;
    return true;
}

void FtpTestServer::leaveTestFolder()
{
    if (TestFolder.empty())
        return;
    if (External) {
        if (hasLocalDir()) {
            RemoveLocalTree(LocalDir);
        } else {
            PlainFtpClient Client;
            if (logIn(Client))
                RemoveRemoteTree(Client, RemoteDir, 0);
        }
    }
    TestFolder.clear();
    RemoteDir = BaseRemoteDir;
    LocalDir = BaseLocalDir;
}

bool FtpTestServer::requireProgram(const std::string& Program)
{
    if (::access(Program.c_str(), X_OK) == 0)
        return true;
    skip(Program + " is not installed");
    return false;
}

std::string FtpTestServer::rootPath() const
{
    return Temp ? Temp->filePath("root").toStdString() : std::string();
}

bool FtpTestServer::useExternalServer()
{
    const QByteArray Value = qgetenv("KESTRIX_TEST_FTP");
    if (Value.isEmpty())
        return false;
    External = true;
    const QUrl Url(QString::fromUtf8(Value), QUrl::StrictMode);
    if (!Url.isValid() || Url.scheme() != "ftp" || Url.host().isEmpty()) {
        fail("KESTRIX_TEST_FTP is not of the form ftp://user:pass@host:port/dir: " + Value.toStdString());
        return true;
    }
    Host = Url.host().toStdString();
    Port = static_cast<uint16_t>(Url.port(21));
    User = Url.userName(QUrl::FullyDecoded).toStdString();
    Password = Url.password(QUrl::FullyDecoded).toStdString();
    RemoteDir = Url.path(QUrl::FullyDecoded).toStdString();
    if (User.empty())
        User = "anonymous";
    if (RemoteDir.empty())
        RemoteDir = "/";
    BaseRemoteDir = RemoteDir;
    takeExternalDir();
    return true;
}

// KESTRIX_TEST_FTP_DIR: the local path of the URL's folder, when the server
// runs on this machine. enterTestFolder checks that the server sees it.
bool FtpTestServer::takeExternalDir()
{
    const QString Dir = qEnvironmentVariable("KESTRIX_TEST_FTP_DIR");
    if (Dir.isEmpty())
        return true;
    const QFileInfo Info(Dir);
    if (!Info.isAbsolute() || !Info.isDir()) {
        fail("KESTRIX_TEST_FTP_DIR is not the absolute path of a folder: " + Dir.toStdString());
        return false;
    }
    LocalDir = BaseLocalDir = QDir::cleanPath(Dir).toStdString();
    return true;
}

bool FtpTestServer::makeRoot()
{
    Temp = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kx-ftpd-XXXXXX");
    const QString Root = Temp->filePath("root");
    // The root is not writable by the server's unprivileged account (vsftpd
    // insists); "pub" is writable by everyone.
    if (!Temp->isValid() || !QDir().mkpath(Root + "/pub") || !SetMode(Root, 0755) ||
        !SetMode(Root + "/pub", 0777)) {
        fail("cannot make the server's temporary root");
        return false;
    }
    LogFile = Temp->filePath("server.log").toStdString();
    return true;
}

bool FtpTestServer::launch(const std::string& Program, const std::vector<std::string>& Args)
{
    Output.clear();
    Process = std::make_unique<QProcess>();
    Process->setProcessChannelMode(QProcess::MergedChannels);
    const pid_t Parent = ::getpid();
    Process->setChildProcessModifier([Parent] {
        // Own process group, so stop() reaches the server's session processes
        // too; and the server dies with the test program, even when it crashes.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != Parent)
            ::_exit(1);
    });
    QStringList QArgs;
    for (const std::string& A : Args)
        QArgs << Q(A);
    Process->start(Q(Program), QArgs);
    if (!Process->waitForStarted(StartTimeoutMs)) {
        fail("cannot start " + Program + ": " + Process->errorString().toStdString());
        return false;
    }
    return true;
}

bool FtpTestServer::hasExited()
{
    return Process->state() == QProcess::NotRunning || Process->waitForFinished(0);
}

bool FtpTestServer::waitAcceptsConnection()
{
    // vsftpd tells nobody when it listens, so the port is tried until it answers.
    for (int Elapsed = 0; Elapsed < StartTimeoutMs; Elapsed += 50) {
        if (ConnectTo(Host, Port, StartTimeoutMs).valid())
            return true;
        if (Process->waitForFinished(50))
            return false;
    }
    fail("the server did not accept connections within " + std::to_string(StartTimeoutMs) + " ms");
    return false;
}

bool FtpTestServer::waitReadyLine()
{
    std::string Seen;
    while (Process->waitForReadyRead(StartTimeoutMs)) {
        while (Process->canReadLine()) {
            const std::string Line = Process->readLine().trimmed().toStdString();
            if (Line.rfind("READY ", 0) == 0) {
                Port = static_cast<uint16_t>(std::stoi(Line.substr(6)));
                return true;
            }
            Output += Line + "\n";
        }
    }
    return false;
}

void FtpTestServer::stop()
{
    if (!Process || Process->state() == QProcess::NotRunning)
        return;
    const pid_t Group = static_cast<pid_t>(Process->processId());
    ::kill(-Group, SIGTERM);
    if (!Process->waitForFinished(StopTimeoutMs)) {
        ::kill(-Group, SIGKILL);
        Process->waitForFinished(StopTimeoutMs);
    }
    // Session processes that outlived the leader; the group id cannot be
    // reused while any of them lives.
    ::kill(-Group, SIGKILL);
    collectOutput();
}

void FtpTestServer::collectOutput() const
{
    if (Process)
        Output += Process->readAll().toStdString();
}

std::string FtpTestServer::diagnostics() const
{
    collectOutput();
    std::string Text = "--- " + std::string(ServerKindName(Kind)) + " output ---\n" + Tail(Output);
    if (!LogFile.empty())
        Text += "\n--- " + LogFile + " ---\n" + Tail(ReadFileBytes(LogFile));
    return Text;
}

// ---------------------------------------------------------------------------

PyFtpdServer::PyFtpdServer(bool Outside) : FtpTestServer(FtpServerKind::PyFtpd)
{
    if (!Outside || !useExternalServer())
        start();
}

PyFtpdServer::~PyFtpdServer() = default;

bool PyFtpdServer::start()
{
    const std::string Python = "/usr/bin/python3";
    if (!requireProgram(Python))
        return false;
    const uint16_t PasvMin = FreePortRange(PassivePorts);
    if (PasvMin == 0) {
        fail("no free passive port range");
        return false;
    }
    if (!makeRoot())
        return false;
    User = "kxuser";
    Password = "kxpass";
    RemoteDir = BaseRemoteDir = "/";
    LocalDir = BaseLocalDir = rootPath();
    const std::vector<std::string> Args = {KX_SOURCE_DIR "/tests/support/pyftpd_server.py",
                                           "--root",
                                           LocalDir,
                                           "--user",
                                           User,
                                           "--password",
                                           Password,
                                           "--pasv-min",
                                           std::to_string(PasvMin),
                                           "--pasv-max",
                                           std::to_string(PasvMin + PassivePorts - 1),
                                           "--log",
                                           LogFile};
    if (!launch(Python, Args))
        return false;
    if (waitReadyLine())
        return true;
    if (hasExited() && Process->exitCode() == SkipExitCode)
        skip("python3-pyftpdlib is not installed");
    else
        fail("the server did not report that it listens");
    return false;
}

// ---------------------------------------------------------------------------

VsftpdServer::VsftpdServer(bool Outside) : FtpTestServer(FtpServerKind::Vsftpd)
{
    if (!Outside || !useExternalServer())
        start();
}

VsftpdServer::~VsftpdServer() = default;

bool VsftpdServer::start()
{
    const std::string Program = "/usr/sbin/vsftpd";
    if (::geteuid() != 0) {
        skip("vsftpd is started as root, and this test runs as another user");
        return false;
    }
    if (!requireProgram(Program))
        return false;
    const passwd* Account = ::getpwnam("ftp");
    if (Account == nullptr) {
        skip("there is no \"ftp\" account for anonymous sessions");
        return false;
    }
    OwnerUid = Account->pw_uid;
    OwnerGid = Account->pw_gid;
    if (!makeRoot())
        return false;
    User = "anonymous";
    Password = "kestrix@example.com";
    RemoteDir = BaseRemoteDir = "/pub";
    LocalDir = BaseLocalDir = rootPath() + "/pub";
    const std::string Config = Temp->filePath("vsftpd.conf").toStdString();
    // The listen port may be taken between finding it and vsftpd binding it.
    for (int Try = 0; Try < 3; ++Try) {
        Port = FreePort();
        const uint16_t PasvMin = FreePortRange(PassivePorts);
        if (Port == 0 || PasvMin == 0) {
            fail("no free port");
            return false;
        }
        if (!writeConfig(Config, PasvMin, static_cast<uint16_t>(PasvMin + PassivePorts - 1)))
            return false;
        if (launch(Program, {Config}) && waitAcceptsConnection())
            return true;
        if (!ErrorText.empty())
            return false;
        collectOutput();
    }
    fail("vsftpd exited at start");
    return false;
}

bool VsftpdServer::writeConfig(const std::string& Path, uint16_t PasvMin, uint16_t PasvMax)
{
    const QString Empty = Temp->filePath("empty");
    if (!QDir().mkpath(Empty) || !SetMode(Empty, 0755)) {
        fail("cannot make the secure chroot folder");
        return false;
    }
    const std::vector<std::pair<const char*, std::string>> Settings = {
        {"listen", "YES"},
        {"listen_ipv6", "NO"},
        {"listen_address", "127.0.0.1"},
        {"listen_port", std::to_string(Port)},
        {"background", "NO"},
        {"seccomp_sandbox", "NO"}, // the sandbox does not work in containers
        {"anonymous_enable", "YES"},
        {"local_enable", "NO"},
        {"no_anon_password", "NO"},
        {"ftp_username", "ftp"},
        {"anon_root", rootPath()},
        {"write_enable", "YES"},
        {"anon_upload_enable", "YES"},
        {"anon_mkdir_write_enable", "YES"},
        {"anon_other_write_enable", "YES"},
        {"anon_world_readable_only", "NO"},
        {"anon_umask", "022"},
        {"secure_chroot_dir", Empty.toStdString()},
        {"pasv_enable", "YES"},
        {"pasv_address", "127.0.0.1"},
        {"pasv_min_port", std::to_string(PasvMin)},
        {"pasv_max_port", std::to_string(PasvMax)},
        {"port_enable", "YES"},
        {"connect_from_port_20", "NO"},
        {"use_localtime", "NO"},
        {"ls_recurse_enable", "YES"},
        {"dirmessage_enable", "NO"},
        {"async_abor_enable", "YES"},
        {"max_clients", "0"},
        {"max_per_ip", "0"},
        {"idle_session_timeout", "600"},
        {"data_connection_timeout", "600"},
        {"delay_failed_login", "0"},
        {"xferlog_enable", "YES"},
        {"xferlog_std_format", "NO"},
        {"log_ftp_protocol", "YES"},
        {"vsftpd_log_file", LogFile},
        {"syslog_enable", "NO"},
        {"ssl_enable", "NO"},
        {"ftpd_banner", "vsftpd test server ready."},
    };
    std::string Text;
    for (const auto& [Name, Value] : Settings)
        Text += std::string(Name) + "=" + Value + "\n";
    if (!WriteFileBytes(Path, Text)) {
        fail("cannot write " + Path);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

std::unique_ptr<FtpTestServer> StartTestServer(FtpServerKind Kind)
{
    if (Kind == FtpServerKind::Vsftpd)
        return std::make_unique<VsftpdServer>();
    return std::make_unique<PyFtpdServer>();
}

std::unique_ptr<FtpTestServer> StartFixtureServer(FtpServerKind Kind)
{
    if (Kind == FtpServerKind::Vsftpd)
        return std::make_unique<VsftpdServer>(false);
    return std::make_unique<PyFtpdServer>(false);
}

const char* ServerKindName(FtpServerKind Kind)
{
    return Kind == FtpServerKind::Vsftpd ? "vsftpd" : "pyftpdlib";
}

void RealServerTest::SetUp()
{
    Server = StartTestServer(GetParam());
    if (!Server->skipReason().empty())
        GTEST_SKIP() << Server->skipReason();
    ASSERT_TRUE(Server->isRunning()) << Server->error() << "\n" << Server->diagnostics();
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    ASSERT_TRUE(Server->enterTestFolder(Info->name())) << Server->error();
}

void RealServerTest::TearDown()
{
    if (!Server)
        return;
    if (!HasFailure()) {
        Server->leaveTestFolder();
        return;
    }
    if (Server->isExternal() && Server->inTestFolder())
        std::cerr << "the test folder " << Server->remoteDir() << " is kept for a look" << std::endl;
    else if (!Server->isExternal())
        std::cerr << Server->diagnostics() << std::endl;
}

std::string RealServerParamName(const ::testing::TestParamInfo<FtpServerKind>& Info)
{
    return Info.param == FtpServerKind::Vsftpd ? "Vsftpd" : "PyFtpd";
}

} // namespace kxtest
