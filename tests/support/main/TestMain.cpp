// The main of every test program. Each test program runs with HOME and the
// XDG folders inside a fresh temporary folder, and with that folder's "work"
// subfolder as the current folder, so no test can reach the real user's files.
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#ifdef KX_TEST_GUI
#include <QApplication>
#endif

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace {

void isolateHome(const QString& root)
{
    const QStringList sub = {"home", "config", "data", "cache", "runtime", "work", "tmp"};
    for (const QString& s : sub)
        QDir(root).mkpath(s);
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", (root + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (root + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    qputenv("TMPDIR", (root + "/tmp").toUtf8());
    qputenv("KESTRIX_TESTING", "1");
    QDir::setCurrent(root + "/work");
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir root(QDir::tempPath() + "/kestrix-test-XXXXXX");
    if (!root.isValid())
        return 2;
    isolateHome(root.path());
#ifdef KX_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
