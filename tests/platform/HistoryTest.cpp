// The history store: what it keeps and offers, its bound, and a file that
// stays whole whatever happens to the program that writes it.
#include "platform/History.h"

#include "tests/support/Eventually.h"
#include "tests/support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QUrl web(const QString &path)
{
    return QUrl(QStringLiteral("http://example.test") + path);
}

QStringList addresses(const QList<HistoryEntry> &entries)
{
    QStringList list;
    for (const HistoryEntry &entry : entries)
        list << entry.url.toString();
    return list;
}

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString file() const { return folder.filePath(QStringLiteral("history.sqlite")); }

    // What another reader of the file finds: whether SQLite calls it whole,
    // and whether its pages' counts add up to its visits.
    struct Check {
        QString integrity;
        qint64 visits = -1;
        qint64 counted = -1;
        QString newestTitle;
    };
    static Check checkFile(const QString &path)
    {
        Check check;
        {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
                    check.integrity = query.value(0).toString();
                if (query.exec(QStringLiteral("SELECT count(*) FROM visits")) && query.next())
                    check.visits = query.value(0).toLongLong();
                if (query.exec(QStringLiteral("SELECT total(visits) FROM pages")) && query.next())
                    check.counted = query.value(0).toLongLong();
                if (query.exec(QStringLiteral("SELECT pages.title FROM visits JOIN pages ON "
                                              "pages.id = visits.page ORDER BY visits.id DESC "
                                              "LIMIT 1")) &&
                    query.next())
                    check.newestTitle = query.value(0).toString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return check;
    }

    QTemporaryDir folder;
};

TEST_F(HistoryTest, KeepsVisitsWithTitlesMostVisitedFirst)
{
    History history(file());
    ASSERT_TRUE(history.isOpen());
    QSignalSpy changed(&history, &History::changed);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(history.addVisit(web("/a"), QStringLiteral("Alpha page"), start));
    ASSERT_TRUE(history.addVisit(web("/b"), QStringLiteral("Beta page"), start.addSecs(1)));
    ASSERT_TRUE(history.addVisit(web("/c"), QStringLiteral("Gamma page"), start.addSecs(2)));
    ASSERT_TRUE(history.addVisit(web("/b"), QString(), start.addSecs(3)));
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(history.visitCount(), 4);
    EXPECT_EQ(history.pageCount(), 3);

    // Beta twice (its title kept when none came), then the newest of the rest.
    const QList<HistoryEntry> found = history.suggestions(QStringLiteral("page"), 10);
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(addresses(found),
              QStringList({web("/b").toString(), web("/c").toString(), web("/a").toString()}));
    EXPECT_EQ(found[0].title, QStringLiteral("Beta page"));
    EXPECT_EQ(found[0].visits, 2);
    EXPECT_EQ(history.suggestions(QStringLiteral("page"), 2).size(), 2);

    // The visits, newest first; a title that arrives later is the page's.
    history.setTitle(web("/a"), QStringLiteral("Alpha, later"));
    const QList<HistoryEntry> visits = history.recentVisits(QString(), 100);
    EXPECT_EQ(addresses(visits), QStringList({web("/b").toString(), web("/c").toString(),
                                              web("/b").toString(), web("/a").toString()}));
    EXPECT_EQ(visits.back().title, QStringLiteral("Alpha, later"));
    EXPECT_EQ(visits.front().visited.toSecsSinceEpoch(), start.addSecs(3).toSecsSinceEpoch());
    EXPECT_EQ(addresses(history.recentVisits(QStringLiteral("ALPHA"), 100)),
              QStringList{web("/a").toString()});
}

TEST_F(HistoryTest, MatchesEveryWordAnywhereInAddressOrTitle)
{
    History history{QString()};
    history.addVisit(QUrl("https://news.example.org/world/today"), QStringLiteral("Daily News"));
    history.addVisit(QUrl("https://shop.example.com/cart?id=42"), QStringLiteral("Your Cart"));
    history.addVisit(QUrl("http://127.0.0.1:8080/été.html"), QStringLiteral("ÉTÉ À PARIS"));
    history.addVisit(QUrl("http://x.test/100%25_done"), QStringLiteral("Progress"));
    const struct {
        const char *typed;
        QStringList expected;
    } cases[] = {
        {"news", {"https://news.example.org/world/today"}},
        {"WORLD daily", {"https://news.example.org/world/today"}},
        {"  cart   shop ", {"https://shop.example.com/cart?id=42"}},
        {"id=42", {"https://shop.example.com/cart?id=42"}},
        {"été paris", {"http://127.0.0.1:8080/été.html"}},
        {"127.0.0.1:80", {"http://127.0.0.1:8080/été.html"}},
        {"%", {"http://x.test/100%25_done"}},
        {"_", {"http://x.test/100%25_done"}},
        {"news cart", {}},
        {"nothing", {}},
        {"   ", {}},
    };
    for (const auto &c : cases) {
        QStringList found = addresses(history.suggestions(QString::fromUtf8(c.typed), 10));
        found.sort();
        EXPECT_EQ(found, c.expected) << c.typed;
    }
}

TEST_F(HistoryTest, ScriptsDataAndProgramPagesAreNeverKeptNorOffered)
{
    History history{QString()};
    const char *refused[] = {
        "javascript:alert(1)//http://example.test",
        "data:text/html,<script>alert(1)</script>example",
        "about:blank",
        "quarrow:source/1",
        "view-source:http://example.test/",
        "blob:http://example.test/1234",
        "ftp://example.test/file",
        "http:///nohost",
        "",
    };
    for (const char *address : refused) {
        EXPECT_FALSE(History::isKept(QUrl(QString::fromUtf8(address)))) << address;
        EXPECT_FALSE(history.addVisit(QUrl(QString::fromUtf8(address)), QStringLiteral("example")))
            << address;
    }
    // An enormous address is not kept cut short: it is not kept.
    const QUrl enormous(QStringLiteral("http://example.test/") +
                        QString(History::maxAddressLength, QLatin1Char('a')));
    EXPECT_FALSE(history.addVisit(enormous, QStringLiteral("example")));
    EXPECT_EQ(history.visitCount(), 0);
    EXPECT_TRUE(history.suggestions(QStringLiteral("example"), 10).isEmpty());
    EXPECT_TRUE(history.suggestions(QStringLiteral("javascript"), 10).isEmpty());

    // A file page is kept; a password in an address is not.
    EXPECT_TRUE(history.addVisit(QUrl::fromLocalFile("/tmp/example page.html"), QString()));
    EXPECT_TRUE(history.addVisit(QUrl("https://user:secret@example.test/in"), QString()));
    QStringList found = addresses(history.suggestions(QStringLiteral("example"), 10));
    found.sort();
    EXPECT_EQ(found, QStringList({"file:///tmp/example page.html", "https://example.test/in"}));
    EXPECT_TRUE(history.suggestions(QStringLiteral("secret"), 10).isEmpty());
}

TEST_F(HistoryTest, HostileTitlesAreOneBoundedLineOfText)
{
    History history{QString()};
    const QString markup = QStringLiteral("<img src=x onerror=alert(1)><b>bold</b>");
    const QString huge = QString(200000, QChar(0x263A)) + QStringLiteral("end");
    // A surrogate pair across the cut: never half a character.
    const QString astral = QString(History::maxTitleLength - 1, QLatin1Char('a')) +
                           QString::fromUcs4(U"\U0001F600") + QStringLiteral("tail");
    const struct {
        QString title;
        QString kept;
    } cases[] = {
        {markup, markup},
        {QStringLiteral("line\none\r\ttwo\u2028three"), QStringLiteral("line one two three")},
        {QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoicefdp.exe")},
        {QStringLiteral("zero\u200Bwidth\u2066isolate\u2069"), QStringLiteral("zerowidthisolate")},
        {QStringLiteral("nul\x01\x1b[31mred"), QStringLiteral("nul [31mred")},
        {huge, QString(History::maxTitleLength, QChar(0x263A))},
        {astral, QString(History::maxTitleLength - 1, QLatin1Char('a'))},
    };
    int n = 0;
    for (const auto &c : cases) {
        const QUrl url = web(QStringLiteral("/t%1").arg(++n));
        ASSERT_TRUE(history.addVisit(url, c.title));
        const QList<HistoryEntry> found = history.recentVisits(QString(), 1);
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found[0].title, c.kept) << n;
        EXPECT_LE(found[0].title.size(), History::maxTitleLength);
    }
    // Markup is found as the text it is.
    EXPECT_EQ(history.suggestions(QStringLiteral("onerror=alert(1)><b>"), 10).size(), 1);
}

TEST_F(HistoryTest, KeepsTheNewestTenThousandVisits)
{
    History history(file());
    ASSERT_EQ(history.visitLimit(), 10000);
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    const int total = History::maxVisits + 25;
    for (int i = 0; i < total; ++i) {
        ASSERT_TRUE(history.addVisit(web(QStringLiteral("/page/%1").arg(i)),
                                     QStringLiteral("Page number %1").arg(i), start.addSecs(i)));
    }
    EXPECT_EQ(history.visitCount(), History::maxVisits);
    EXPECT_EQ(history.pageCount(), History::maxVisits);
    const QList<HistoryEntry> all = history.recentVisits(QString(), total);
    ASSERT_EQ(all.size(), History::maxVisits);
    EXPECT_EQ(all.front().url, web(QStringLiteral("/page/%1").arg(total - 1)));
    EXPECT_EQ(all.back().url, web(QStringLiteral("/page/25")));
    const QStringList kept = addresses(all);
    EXPECT_FALSE(kept.contains(web(QStringLiteral("/page/24")).toString()));
    EXPECT_TRUE(kept.contains(web(QStringLiteral("/page/25")).toString()));
    EXPECT_TRUE(history.suggestions(QStringLiteral("/page/0 "), 10).isEmpty());

    // A page visited often keeps the visits still in the bound, and goes with
    // its last one.
    history.setVisitLimit(3);
    history.addVisit(web("/often"), QStringLiteral("Often"));
    history.addVisit(web("/often"), QStringLiteral("Often"));
    history.addVisit(web("/once"), QStringLiteral("Once"));
    history.addVisit(web("/often"), QStringLiteral("Often"));
    EXPECT_EQ(history.visitCount(), 3);
    EXPECT_EQ(history.pageCount(), 2);
    const QList<HistoryEntry> often = history.suggestions(QStringLiteral("often"), 10);
    ASSERT_EQ(often.size(), 1);
    EXPECT_EQ(often[0].visits, 2);
    history.addVisit(web("/new1"), QString());
    history.addVisit(web("/new2"), QString());
    history.addVisit(web("/new3"), QString());
    EXPECT_TRUE(history.suggestions(QStringLiteral("o"), 10).isEmpty());
    EXPECT_EQ(checkFile(file()).integrity, QStringLiteral("ok"));
}

TEST_F(HistoryTest, SurvivesTheProgramAndKeepsItsFileToTheOwner)
{
    {
        History history(file());
        ASSERT_TRUE(history.addVisit(web("/kept"), QStringLiteral("Kept page")));
    }
    EXPECT_EQ(QFileInfo(file()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup |
                                                 QFileDevice::WriteOther | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
    History again(file());
    const QList<HistoryEntry> found = again.suggestions(QStringLiteral("kept"), 10);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].title, QStringLiteral("Kept page"));
}

TEST_F(HistoryTest, ClearForgetsEveryVisitAndItsText)
{
    History history(file());
    for (int i = 0; i < 50; ++i)
        history.addVisit(web(QStringLiteral("/secret-%1").arg(i)),
                         QStringLiteral("Unforgettable secret title"));
    QSignalSpy changed(&history, &History::changed);
    ASSERT_TRUE(history.clear());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(history.visitCount(), 0);
    EXPECT_EQ(history.pageCount(), 0);
    EXPECT_TRUE(history.suggestions(QStringLiteral("secret"), 10).isEmpty());
    EXPECT_TRUE(history.recentVisits(QString(), 10).isEmpty());
    // Neither the file nor its log keeps the words.
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        const QByteArray bytes = testsupport::readFile(file() + suffix);
        EXPECT_FALSE(bytes.contains("Unforgettable")) << suffix.toStdString();
        EXPECT_FALSE(bytes.contains("secret-1")) << suffix.toStdString();
    }
    EXPECT_TRUE(history.addVisit(web("/after"), QString()));
    EXPECT_EQ(history.visitCount(), 1);
}

TEST_F(HistoryTest, AFileThatIsNoStoreIsSetAsideAndANewOneBegins)
{
    ASSERT_TRUE(testsupport::writeFile(file(), QByteArray(8192, '\x5a')));
    History history(file());
    ASSERT_TRUE(history.isOpen());
    EXPECT_TRUE(history.addVisit(web("/fresh"), QString()));
    EXPECT_EQ(history.visitCount(), 1);
    EXPECT_EQ(testsupport::readFile(file() + QStringLiteral(".broken")), QByteArray(8192, '\x5a'));
}

// A writer killed at any moment leaves a whole file that holds every visit it
// had finished storing.
TEST_F(HistoryTest, AWriterKilledWhileWritingLeavesAWholeStore)
{
    qint64 reported = 0;
    for (int round = 0; round < 8; ++round) {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start(QStringLiteral(QUARROW_HISTORY_WRITER), {file(), QStringLiteral("60")});
        ASSERT_TRUE(writer.waitForStarted(30000));
        // Kill it at a different point each round, while it writes.
        const qint64 target = reported + 150 + 37 * round;
        QElapsedTimer waited;
        waited.start();
        while (reported < target && waited.elapsed() < 60000 &&
               writer.state() == QProcess::Running) {
            if (!writer.canReadLine())
                writer.waitForReadyRead(1000);
            while (writer.canReadLine())
                reported = std::max(reported, writer.readLine().trimmed().toLongLong());
        }
        ASSERT_GE(reported, target) << writer.readAllStandardError().toStdString();
        // The line arrives just after a visit is stored: the kill lands at a
        // point of the writer's loop drawn at random, up to several visits on.
        QThread::usleep(QRandomGenerator::global()->bounded(3000));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(30000));
        // Whatever it said last after the kill was stored too.
        while (writer.canReadLine())
            reported = std::max(reported, writer.readLine().trimmed().toLongLong());

        const Check check = checkFile(file());
        EXPECT_EQ(check.integrity, QStringLiteral("ok")) << round;
        EXPECT_EQ(check.visits, 60) << round;
        EXPECT_EQ(check.counted, check.visits) << round;
        // Its newest visit is at least the last one it reported; the writer
        // numbers each run from one, so the round's own count is compared.
        const qint64 newest = check.newestTitle.section(QLatin1Char(' '), 1, 1).toLongLong();
        EXPECT_GE(newest, reported) << round;
        reported = 0;

        // The program opens it and goes on.
        History history(file());
        ASSERT_TRUE(history.isOpen());
        EXPECT_FALSE(QFileInfo::exists(file() + QStringLiteral(".broken")));
        EXPECT_EQ(history.recentVisits(QString(), 1000).size(), 60);
    }
}

} // namespace
