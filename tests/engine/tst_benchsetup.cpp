#include "benchsetup.h"
#include "commissioningprofile.h"
#include "datatable.h"
#include "protectedfieldcipher.h"
#include "registrationoutbox.h"
#include "serversession.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class BenchSetupTest : public QObject
{
    Q_OBJECT

private slots:
    void serverAddressIsNormalisedAndChecked_data();
    void serverAddressIsNormalisedAndChecked();
    void profileIsLoadedOrRefusedWithItsReason_data();
    void profileIsLoadedOrRefusedWithItsReason();
    void journalEntriesCarryTheKeyFingerprint();
    void outboxLiesBesideTheNamedJournal();

private:
    QTemporaryDir dir;
};

void BenchSetupTest::serverAddressIsNormalisedAndChecked_data()
{
    // problem: a part of the reason; empty when the address can be used.
    addDataTable<QString, QString, QString>({"typed", "address", "problem"},
        {
            {"bare host", "orva.example:8080", "http://orva.example:8080", ""},
            {"scheme in capitals", "HTTPS://orva.example", "https://orva.example", ""},
            {"spaces and controls around", " https://orva.example\t", "https://orva.example", ""},
            {"other scheme kept to be named", "ftp://orva.example", "ftp://orva.example", "only http:// and https://"},
            {"user and password", "https://user:secret@orva.example", "https://user:secret@orva.example",
                "must not hold a user name or password"},
            {"no host", "https://", "https://", "not a server address"},
            {"nothing typed: no server", "", "http://", ""},
        });
}

void BenchSetupTest::serverAddressIsNormalisedAndChecked()
{
    QFETCH(QString, typed);
    QFETCH(QString, address);
    QFETCH(QString, problem);

    QString reason = QStringLiteral("not set");
    QCOMPARE(BenchSetup::checkedAddress(typed, &reason), address);
    if (problem.isEmpty())
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
    else
        QVERIFY2(reason.contains(problem) && reason.startsWith(address), qPrintable(reason));
}

void BenchSetupTest::profileIsLoadedOrRefusedWithItsReason_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // "-": no file; empty: a directory of that name
    QTest::addColumn<QString>("reason"); // empty: the profile loads

    QTest::newRow("missing") << "missing.json" << QByteArray("-") << "missing.json";
    QTest::newRow("a directory") << "folder.json" << QByteArray() << "not a regular file";
    QTest::newRow("not JSON") << "broken.json" << QByteArray("{\"format\": 1,") << "broken.json";
    QTest::newRow("unknown type") << "unknown.json"
                                  << QByteArray(R"({"format": 1, "name": "X", "types": {"Telex": {}}})") << "Telex";
    QTest::newRow("good") << "good.json"
                          << QByteArray(R"({"format": 1, "name": "Harbour", "types": {"SigFox": {"reportRate": 60}}})")
                          << "";
}

void BenchSetupTest::profileIsLoadedOrRefusedWithItsReason()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString path = dir.filePath(name);
    if (content.isEmpty())
        QVERIFY(QDir(dir.path()).mkpath(name));
    else if (content != "-")
        QVERIFY(writeTestFile(path, content));
    QString error;
    const std::shared_ptr<const CommissioningProfile> profile = BenchSetup::loadProfile(path, &error);
    if (reason.isEmpty()) {
        QVERIFY2(profile, qPrintable(error));
        QCOMPARE(profile->name(), QStringLiteral("Harbour"));
    } else {
        QVERIFY(!profile);
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
}

void BenchSetupTest::journalEntriesCarryTheKeyFingerprint()
{
    // The window and the command line both set up their bench this way: every read they journal names the key.
    const QString journalPath = dir.filePath(QStringLiteral("fingerprint/journal.jsonl"));
    BenchSetup bench(journalPath);
    QVERIFY(!ProtectedFieldCipher::keyFingerprint().isEmpty());
    QCOMPARE(bench.journal().filePath(), journalPath);
    QVERIFY(bench.journal().recordKeyMismatch(QStringLiteral("/dev/ttyUSB0")));
    const auto entries = bench.journal().entries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(
        entries.first().value(QStringLiteral("keyFingerprint")).toString(), ProtectedFieldCipher::keyFingerprint());
}

void BenchSetupTest::outboxLiesBesideTheNamedJournal()
{
    const QString journalPath = dir.filePath(QStringLiteral("beside/journal.jsonl"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("beside")));
    QVERIFY(writeTestFile(journalPath, QByteArray()));
    QVERIFY(QFile::setPermissions(journalPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    BenchSetup bench(journalPath);
    QVERIFY(bench.outbox().isOpen());
    QCOMPARE(bench.outbox().filePath(), dir.filePath(QStringLiteral("beside/outbox.sqlite")));
    // The journal was made its owner's alone when the bench was set up.
    QVERIFY2(bench.journalPermissionProblem().isEmpty(), qPrintable(bench.journalPermissionProblem()));
    QCOMPARE(QFile::permissions(journalPath) & QFile::ReadOther, QFileDevice::Permissions());
}

QTEST_GUILESS_MAIN(BenchSetupTest)
#include "tst_benchsetup.moc"
