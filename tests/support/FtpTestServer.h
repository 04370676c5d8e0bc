#pragma once
// Real FTP servers for loopback tests: pyftpdlib and vsftpd, each started on a
// free port of 127.0.0.1 with a temporary root, or an outside server named by
// KESTRIX_TEST_FTP=ftp://user:pass@host:port/dir, which then replaces both.
// When that server runs on this machine, KESTRIX_TEST_FTP_DIR names the local
// path of the URL's folder, and tests that prepare or check the server's files
// on disk run against it too; without it they skip (KX_NEED_SERVER_DISK).
//
// Logins:
//   pyftpdlib: user "kxuser", password "kxpass", all rights on the root; also
//              "anonymous" (any password): read-only, except the "pub" folder.
//   vsftpd:    anonymous only ("anonymous" or "ftp", any password): the root is
//              read-only (vsftpd refuses a writable anonymous root), "pub" is
//              writable (upload, mkdir, delete, rename). Files the test puts in
//              localDir() must be readable by the "ftp" account (0644, the
//              default) to be downloaded; uploads are stored with mode 0644.
// user()/password() give the main login above. remoteDir() is the folder the
// tests work in: a fresh sub-folder of the server's base folder ("/" for
// pyftpdlib, "/pub" for vsftpd, the URL's folder for an outside server) once
// enterTestFolder() has made it, which RealServerTest does for every test, so
// no test sees another's files and none needs an empty server. localDir() is
// the same folder on disk; it exists only when hasLocalDir() (always for the
// fixtures, with KESTRIX_TEST_FTP_DIR for an outside server), and asking for
// it otherwise throws, so a test can never write elsewhere on this disk.
// Both servers list file times in UTC, use a passive range of free ports and
// allow active mode (PORT to 127.0.0.1). A server runs in a process group of
// its own that the destructor stops and reaps; it also dies with the thread
// that started it, so start fixtures on the test's main thread. diagnostics()
// has the server's output and log (RealServerTest prints it when a test fails).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

class QProcess;
class QTemporaryDir;

namespace kxtest {

class PlainFtpClient;

enum class FtpServerKind { PyFtpd, Vsftpd };

class FtpTestServer
{
public:
    virtual ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    FtpServerKind kind() const { return Kind; }
    bool isExternal() const { return External; }
    // True when the server runs and accepts connections.
    bool isRunning() const { return SkipText.empty() && ErrorText.empty(); }
    // Non-empty when this machine cannot offer the server (not root, not installed).
    const std::string& skipReason() const { return SkipText; }
    // Non-empty when the server should have started and did not.
    const std::string& error() const { return ErrorText; }

    const std::string& host() const { return Host; }
    uint16_t port() const { return Port; }
    const std::string& user() const { return User; }
    const std::string& password() const { return Password; }
    const std::string& remoteDir() const { return RemoteDir; }
    // The server's folder is on this disk: localDir() and localPath() work.
    bool hasLocalDir() const { return !LocalDir.empty(); }
    // Throw std::logic_error unless hasLocalDir().
    const std::string& localDir() const;
    // Name inside remoteDir() and inside localDir().
    std::string remotePath(const std::string& Name) const;
    std::string localPath(const std::string& Name) const;
    // Writes Bytes to localPath(Name) so that the server may also replace,
    // delete or re-date it and change its flags: the server's account is not
    // always the test's, so the file may be written by everyone and belongs
    // to the server's account where the fixture knows it (vsftpd's "ftp", and
    // for an outside server the owner of the test folder it made).
    bool putFile(const std::string& Name, const std::string& Bytes) const;
    // The bytes the server holds for Name (in remoteDir()), fetched in binary
    // by a known-good client, so also without its disk; false on failure.
    // As Text (TYPE A) Bytes are the wire form the server sends instead: one
    // that follows RFC 959 sends each of its line ends (LF on Unix) as CR LF,
    // so a CR LF it holds goes out as CR CR LF.
    bool fetch(const std::string& Name, std::string& Bytes, bool Text = false) const;
    // Stores Bytes as Name (in remoteDir()) with a known-good client: in
    // binary (TYPE I) the server holds them as they are; as Text (TYPE A)
    // Bytes are the wire form, and the server holds what it makes of it (one
    // stores it as it came, another turns each CR LF into its own line end):
    // the reference for an ASCII upload that put Bytes on the wire. False on
    // failure.
    bool store(const std::string& Name, const std::string& Bytes, bool Text) const;
    // True when the server takes an upload resumed with REST (answers the STOR
    // that follows a REST and stores it); some refuse restarted uploads.
    bool resumesUploads() const;
    // True when the server lets an anonymous login in.
    bool acceptsAnonymous() const;
    // True when the server names Name in its plain listing (LIST, as the
    // program asks for it) of the folder Dir: servers differ in what they
    // leave out (vsftpd and pure-ftpd hide names that begin with "."), and a
    // test expects what this server shows.
    bool lists(const std::string& Dir, const std::string& Name) const;
    // The name the server holds after a known-good client's upload (STOR) of
    // Name: Name itself, another one where the server alters such names
    // (pure-ftpd turns a trailing blank into "_"), or empty when it refuses
    // the name. Probed in a folder of its own, removed again.
    std::string storedName(const std::string& Name) const;
    // True when the server deletes (DELE) a link to a folder as the link it
    // is; some refuse it ("Not a directory"), a server fault that no client
    // can mend. Probed with a link made on this disk: needs hasLocalDir().
    bool deletesLinksToFolders() const;

    // Makes a fresh, empty sub-folder of the base folder (named after Hint,
    // made unique) that the server's account and the test may change, and
    // makes it remoteDir() and localDir(). A fixture's is made on disk; an
    // outside server's with MKD, and with KESTRIX_TEST_FTP_DIR it must then
    // appear there (else it is removed and that is an error). False, with
    // error() set, on failure.
    bool enterTestFolder(const std::string& Hint);
    // Removes the sub-folder of an outside server (the fixtures' roots go
    // with them), without following links; remoteDir() is the base again.
    void leaveTestFolder();
    bool inTestFolder() const { return !TestFolder.empty(); }
    // The server's log and output so far, for failure messages.
    std::string diagnostics() const;

protected:
    explicit FtpTestServer(FtpServerKind AKind);
    // Takes the server from KESTRIX_TEST_FTP when it is set; true then.
    bool useExternalServer();
    bool takeExternalDir();
    // Makes the temporary root with its "pub" folder; false (and error set) on failure.
    bool makeRoot();
    // Starts Program with Args in a process group of its own.
    bool launch(const std::string& Program, const std::vector<std::string>& Args);
    // Waits until Port accepts a connection (false when the server exits first).
    bool waitAcceptsConnection();
    // Waits for the "READY <port>" line of the server's output and takes the port.
    bool waitReadyLine();
    bool hasExited();
    void stop();
    void fail(const std::string& Text);
    void skip(const std::string& Text);
    // False (and skipped) when Program is not installed.
    bool requireProgram(const std::string& Program);
    std::string rootPath() const;

    FtpServerKind Kind;
    bool External = false;
    std::string SkipText, ErrorText;
    std::string Host = "127.0.0.1";
    uint16_t Port = 0;
    std::string User, Password, RemoteDir, LocalDir;
    // The server's account, owner of what putFile writes; -1 when unknown.
    uid_t OwnerUid = static_cast<uid_t>(-1);
    gid_t OwnerGid = static_cast<gid_t>(-1);
    std::string BaseRemoteDir, BaseLocalDir; // the folders before enterTestFolder
    std::string TestFolder;                  // the name of the folder entered, empty when none
    std::string LogFile;
    std::unique_ptr<QTemporaryDir> Temp;
    std::unique_ptr<QProcess> Process;
    mutable std::string Output;

    void collectOutput() const;

private:
    // Connects a plain client and logs in with the main login.
    bool logIn(PlainFtpClient& Client) const;
    bool makeLocalTestFolder(const std::string& Name);
    bool makeRemoteTestFolder(const std::string& Name);
};

// pyftpdlib on /usr/bin/python3, running tests/support/pyftpd_server.py.
class PyFtpdServer : public FtpTestServer
{
public:
    // Outside: the server KESTRIX_TEST_FTP names replaces the fixture.
    explicit PyFtpdServer(bool Outside = true);
    ~PyFtpdServer() override;

private:
    bool start();
};

// /usr/sbin/vsftpd with a generated configuration; needs root.
class VsftpdServer : public FtpTestServer
{
public:
    explicit VsftpdServer(bool Outside = true);
    ~VsftpdServer() override;

private:
    bool start();
    bool writeConfig(const std::string& Path, uint16_t PasvMin, uint16_t PasvMax);
};

std::unique_ptr<FtpTestServer> StartTestServer(FtpServerKind Kind);
// The fixture of that kind on this machine, also when KESTRIX_TEST_FTP names
// an outside server: for a test that needs a second server, which must differ
// from the first.
std::unique_ptr<FtpTestServer> StartFixtureServer(FtpServerKind Kind);
const char* ServerKindName(FtpServerKind Kind);

// Base of tests that run once per real server:
//   class MyFtpTest : public kxtest::RealServerTest {};
//   TEST_P(MyFtpTest, Login) { ... server().port() ... }
//   KX_INSTANTIATE_REAL_SERVERS(MyFtpTest);
// SetUp starts the server of the test's parameter and enters a fresh test
// folder; a server this machine cannot offer skips the test with the reason,
// a server that fails to start fails it with the server's output. TearDown
// removes an outside server's test folder unless the test failed.
class RealServerTest : public ::testing::TestWithParam<FtpServerKind>
{
protected:
    void SetUp() override;
    void TearDown() override;
    FtpTestServer& server() { return *Server; }

    std::unique_ptr<FtpTestServer> Server;
};

std::string RealServerParamName(const ::testing::TestParamInfo<FtpServerKind>& Info);

} // namespace kxtest

// In the body of a RealServerTest (never in a helper, where GTEST_SKIP would
// only leave the helper): skips the test when the server's folder is not on
// this disk.
#define KX_NEED_SERVER_DISK()                                                                                \
    do {                                                                                                     \
        if (!server().hasLocalDir())                                                                         \
            GTEST_SKIP() << "the server's folder is not on this disk: set KESTRIX_TEST_FTP_DIR";             \
    } while (0)

#define KX_INSTANTIATE_REAL_SERVERS(Suite)                                                                   \
    INSTANTIATE_TEST_SUITE_P(                                                                                \
        Servers, Suite, ::testing::Values(kxtest::FtpServerKind::PyFtpd, kxtest::FtpServerKind::Vsftpd),     \
        kxtest::RealServerParamName)
