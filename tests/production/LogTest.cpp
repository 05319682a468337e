// The production log: serials taken in transactions, given back, voided; files that are not
// a log; the same races on SQLite and on a PostgreSQL server of the test's own.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "PgServer.h"
#include "Printers.h"
#include "TestRig.h"
#include "base/Clock.h"
#include "production/Job.h"
#include "production/ProductionLog.h"

using namespace kelvano;
using test::RawDb;

namespace {

// A job whose serials run from `start` in steps of `step`, five decimal digits.
Job serialJob(const QString& name, uint64_t last, bool voidOnFail = false, uint64_t start = 100,
              uint64_t step = 1, const QString& pool = {}) {
    Job job;
    job.name = name;
    job.hash = QStringLiteral("ab12");
    job.voidOnFail = voidOnFail;
    job.serial.emplace();
    job.serial->form = SerialPlan::Form::AsciiDec;
    job.serial->size = 5;
    job.serial->start = start;
    job.serial->step = step;
    job.serial->last = last;
    job.serial->pool = pool;
    return job;
}

// Time that moves when the log waits between attempts; `onSleep` sees it move.
class OutageClock final : public Clock {
public:
    qint64 nowMs() const override { return now; }
    void sleepMs(int ms) override {
        now += ms;
        if (onSleep) onSleep();
    }
    qint64 now = 0;
    std::function<void()> onSleep;
};

QStringList g_messages;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) { g_messages << text; }

// The log on a SQLite file and on a PostgreSQL server of the test's own (when the server is
// installed): the same rules on both.
class LogOnEachKind : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!server()) return;
        if (!test::PgServer::installed()) GTEST_SKIP() << "PostgreSQL server is not installed";
        QString why;
        ASSERT_TRUE(pg_.start(why)) << why.toStdString();
    }
    bool server() const { return GetParam() == std::string_view("PostgreSql"); }
    // The server's address names the application, a parameter that goes to the client library.
    QString where() const {
        return server() ? pg_.url() + "&application_name=kelvano-test" : dir_.filePath("log.db");
    }
    // A report holds the file's lock; the server stops.
    void outage(bool on) {
        QString ignored;
        if (server()) {
            on ? pg_.stop(ignored) : pg_.restart(ignored);
            return;
        }
        if (!report_) report_.emplace(where());
        report_->exec(on ? "BEGIN EXCLUSIVE" : "ROLLBACK");
    }
    QTemporaryDir dir_;
    test::PgServer pg_;
    std::optional<RawDb> report_;
};

INSTANTIATE_TEST_SUITE_P(, LogOnEachKind, ::testing::Values("Sqlite", "PostgreSql"),
                         [](const auto& kind) { return std::string(kind.param); });

}  // namespace

// Every third card of each worker fails and gives its serial back.
TEST_P(LogOnEachKind, TwoWorkersRacingNeverShareASerialAndTheYieldViewCountsThem) {
    const Job job = serialJob(QStringLiteral("race"), 249);
    std::atomic<int> passed{0};
    QString errors[2];
    auto worker = [&](int n) {
        QString& error = errors[n];
        auto log = ProductionLog::open(where(), error);
        if (!log || !log->beginRun(job, error)) return;
        for (int card = 1;; ++card) {
            ProductionLog::Card c;
            const auto take = log->takeCard(job, QStringLiteral("SIM%1").arg(n), c, error);
            if (take == ProductionLog::Take::Exhausted) break;
            if (take == ProductionLog::Take::Failed) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));  // the card is programmed
            const bool pass = card % 3 != 0;
            if (!log->finishCard(job, c,
                                 pass ? ProductionLog::Result::Pass : ProductionLog::Result::Fail,
                                 pass ? QString() : QStringLiteral("VERIFYING"), QString(), error))
                return;
            if (pass) ++passed;
        }
        error.clear();
        log->endRun();
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    ASSERT_EQ(errors[0] + errors[1], QString());
    EXPECT_EQ(passed, 150);

    QString error;
    auto log = ProductionLog::open(where(), error);
    ASSERT_TRUE(log) << error.toStdString();
    QStringList passes, spent;
    for (const auto& row : log->lastCards(1500, error))
        if (row.result == QLatin1String("pass")) passes << row.serial;
    passes.sort();
    for (uint64_t v = 100; v <= 249; ++v) spent << QStringLiteral("00%1").arg(v);
    EXPECT_EQ(passes, spent);
    for (QString& s : spent) s += QStringLiteral(" spent");
    EXPECT_EQ(log->serialStates(QStringLiteral("default"), error), spent);

    // Cards of two hours on another job: the hourly view counts them and gives the median
    // seconds of the cards programmed to the end (passed or failed; not the aborted one).
    const Job yield = serialJob(QStringLiteral("yield"), 999);
    ASSERT_TRUE(log->beginRun(yield, error));
    using R = ProductionLog::Result;
    const struct {
        R result;
        const char* started;
        int ms;
    } cards[] = {
        {R::Pass, "2026-12-07T08:05:00.000Z", 4000}, {R::Pass, "2026-12-07T08:59:59.000Z", 9000},
        {R::Fail, "2026-12-07T08:30:00.000Z", 5000}, {R::Aborted, "2026-12-07T08:31:00.000Z", 100},
        {R::Pass, "2026-12-07T09:00:00.000Z", 7000}, {R::Pass, "2026-12-07T09:10:00.000Z", 4000}};
    RawDb raw(where());
    for (const auto& c : cards) {
        ProductionLog::Card card;
        ASSERT_EQ(log->takeCard(yield, "SIM", card, error), ProductionLog::Take::Ok);
        ASSERT_TRUE(log->finishCard(yield, card, c.result, {}, {}, error));
        raw.exec(QStringLiteral("UPDATE cards SET started = '%1', duration_ms = %2 WHERE id = %3")
                     .arg(c.started)
                     .arg(c.ms)
                     .arg(card.id));
    }
    EXPECT_EQ(raw.rows("SELECT hour, passed, failed, aborted, CAST(median_seconds * 10 AS "
                       "INTEGER) FROM kelvano_yield_hourly WHERE job = 'yield' ORDER BY hour"),
              (QStringList{"2026-12-07T08:00 2 1 1 50", "2026-12-07T09:00 2 0 0 55"}));
}

// A card of far-host is in work while its run beats; once the run counts as dead, its serial
// is settled (returned) and passes on another card. When far-host's link comes back, its card
// is recorded as failed and set aside; the serial's history and the floor tell it all.
// Then the log goes out of reach while a card is programmed here: its result is kept and
// recorded once the log is back, within a minute (on a new connection to a server, with
// nothing for Qt to say about it); after a minute the log gives up with a message that says so.
TEST_P(LogOnEachKind, AnOutageIsRiddenOutAndAResultIsRecordedOnlyWhileItsRunHoldsTheSerial) {
    QString error, aside;
    auto far = ProductionLog::open(where(), error), here = ProductionLog::open(where(), error, 50);
    ASSERT_TRUE(far && here) << error.toStdString();
    if (server()) {
        EXPECT_EQ(RawDb(where()).rows("SELECT count(*) FROM pg_stat_activity WHERE "
                                      "application_name = 'kelvano-test'"),
                  QStringList{"2"});
    }
    far->setStation("far-host");
    OutageClock clock;
    far->setRetry(&clock);
    const Job job = serialJob("fence", 999, false, 700, 1, "fence");
    ProductionLog::Card stale, fresh;
    ASSERT_TRUE(far->beginRun(job, error) && far->heartbeat(error));
    ASSERT_EQ(far->takeCard(job, "B2", stale, error), ProductionLog::Take::Ok);
    {
        RawDb raw(where());
        raw.exec("UPDATE runs SET heartbeat = heartbeat - 80000");  // silent for 80 s
        auto s = here->summary(error, "fence");
        ASSERT_TRUE(s);
        ASSERT_EQ(s->inProgress.size(), 1);
        EXPECT_EQ(s->inProgress[0].station, "far-host");
        EXPECT_FALSE(here->settle("00700", ProductionLog::Settle::Return, "fence", error));
        EXPECT_EQ(error, "serial 00700 is in work at far-host (port B2): it is not unconfirmed");
        raw.exec("UPDATE runs SET heartbeat = heartbeat - 20000");  // 100 s: the far run died
    }
    ASSERT_EQ(here->summary(error, "fence")->unconfirmed.size(), 1);
    outage(true);
    clock.onSleep = [&] {  // far-host rides out its outage; meanwhile the serial passes on
        if (fresh.id) return;
        outage(false);
        ASSERT_TRUE(here->settle("00700", ProductionLog::Settle::Return, "fence", error));
        ASSERT_TRUE(here->beginRun(job, error));
        ASSERT_EQ(here->takeCard(job, "A1", fresh, error), ProductionLog::Take::Ok);
        ASSERT_TRUE(here->finishCard(job, fresh, ProductionLog::Result::Pass, {}, {}, error));
    };
    ASSERT_TRUE(far->finishCard(job, stale, ProductionLog::Result::Pass, {}, {}, error, &aside))
        << error.toStdString();
    EXPECT_EQ(fresh.serialText, "00700");
    const QString station = QSysInfo::machineHostName();
    const QString settled = "serial 00700 was settled as return by ";
    EXPECT_TRUE(aside.startsWith(settled) && aside.contains(" at " + station + " (20"))
        << aside.toStdString();
    EXPECT_TRUE(
        aside.endsWith("while this card was in work: set the card aside, it carries a serial that "
                       "is not its own"));
    EXPECT_EQ(here->serialStates("fence", error), QStringList{"00700 spent"});
    const auto s = here->summary(error, "fence");
    EXPECT_EQ(s->pass, 1);
    EXPECT_EQ(s->fail, 1);
    EXPECT_FALSE(here->settle("00700", ProductionLog::Settle::Void, "fence", error));
    EXPECT_EQ(error, "serial 00700 is not unconfirmed: it is spent");
    EXPECT_FALSE(here->settle("00777", ProductionLog::Settle::Void, {}, error));
    EXPECT_EQ(error, "serial 00777 is not in the log");

    auto reader = ProductionLog::openForReading(where(), error);
    ASSERT_TRUE(reader) << error.toStdString();
    const auto h = reader->reports().history("00700", error);
    ASSERT_TRUE(h && h->cards.size() == 2 && h->settlements.size() == 1);
    const QString user = QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
    EXPECT_EQ(
        QStringList({h->cards[0].station, h->cards[0].port, h->cards[0].user, h->cards[0].result,
                     h->cards[0].step, h->cards[1].station, h->cards[1].user, h->cards[1].result}),
        QStringList(
            {"far-host", "B2", user, "fail", "recording the result", station, user, "pass"}));
    EXPECT_TRUE(h->cards[0].message.startsWith(settled));
    EXPECT_EQ(h->settlements[0].how + " " + h->settlements[0].station, "return " + station);
    ASSERT_EQ(h->pools.size(), 1);
    EXPECT_EQ(h->pools[0].pool + " " + h->pools[0].state, "fence spent");
    const auto floor = reader->reports().floor(error);
    ASSERT_TRUE(floor && floor->size() == 2) << error.toStdString();
    const bool farFirst = (*floor)[0].station == "far-host";
    const auto& farRow = (*floor)[farFirst ? 0 : 1];
    const auto& hereRow = (*floor)[farFirst ? 1 : 0];
    EXPECT_EQ(QStringList({farRow.station, farRow.job, QString::number(farRow.alive),
                           QString::number(farRow.pass), QString::number(farRow.fail),
                           hereRow.station, QString::number(hereRow.alive)}),
              QStringList({"far-host", "fence", "0", "0", "1", station, "1"}));
    EXPECT_TRUE(farRow.lastFailure.startsWith("00700 recording the result: " + settled));
    // One card in the last few seconds is not one card an hour.
    EXPECT_GE(hereRow.perMinute, 1.0);
    here->setRetry(&clock);
    const Job busy = serialJob("busy", 999);
    ASSERT_TRUE(here->beginRun(busy, error));
    g_messages.clear();
    const QtMessageHandler before = qInstallMessageHandler(keepMessage);
    // The outage ends after 40 s, or outlasts the minute.
    for (const bool endsInTime : {true, false}) {
        SCOPED_TRACE(endsInTime);
        const int from = endsInTime ? 40000 : 60000;
        ProductionLog::Card card;
        ASSERT_EQ(here->takeCard(busy, "SIM", card, error), ProductionLog::Take::Ok);
        outage(true);
        clock.now = 0;
        bool held = true;
        clock.onSleep = [&] {
            if (!endsInTime || !held || clock.now < 40000) return;
            held = false;
            outage(false);
        };
        EXPECT_EQ(here->finishCard(busy, card, ProductionLog::Result::Pass, {}, {}, error),
                  endsInTime)
            << error.toStdString();
        EXPECT_GE(clock.now, from);
        EXPECT_LT(clock.now, from + 6000);
        if (!endsInTime) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("the log %1 was out of reach for 6")
                                             .arg(ProductionLog::shownAddress(where()))))
                << error.toStdString();
            outage(false);
        }
    }
    qInstallMessageHandler(before);
    EXPECT_EQ(g_messages, QStringList());
    // A log of its own: this one's link to a server is not mended after it gave up.
    EXPECT_EQ(ProductionLog::open(where(), error)->serialStates("default", error),
              (QStringList{"00100 spent", "00101 taken"}));
}

namespace {

class LogTest : public ::testing::Test {
protected:
    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
};

}  // namespace

// Serials are known by their value in a pool, not by the job or plan that took them.
TEST_F(LogTest, ValuesOfThePoolAreNeverHandedOutAgainWhateverTheJobOrPlan) {
    QString error;
    auto log = ProductionLog::open(file("pool.db"), error);
    ASSERT_TRUE(log) << error.toStdString();
    using R = ProductionLog::Result;
    const std::optional<R> pending;
    const struct {
        const char* job;
        uint64_t start, step;
        const char* pool;
        bool voidOnFail;
        std::optional<R> result;  // none: the card stays in work
        const char* serial;
    } cards[] = {
        {"a", 100, 1, "", false, R::Pass, "00100"},
        {"a", 100, 1, "", false, R::Fail, "00101"},
        {"b", 100, 1, "", false, R::Pass, "00101"},  // renamed: takes the given-back one
        {"b", 100, 1, "", false, pending, "00102"},
        {"c", 102, 1, "", false, R::Pass, "00103"},  // Start moved up over a taken value
        {"c", 99, 1, "", false, R::Pass, "00099"},   // and down: starts where it says
        {"d", 100, 2, "", true, R::Fail, "00104"},   // another step: 100, 102 held
        {"d", 100, 2, "", false, R::Pass, "00106"},
        {"x", 100, 1, "other", false, R::Pass, "00100"},  // a pool of its own
        {"a", 100, 1, "", false, R::Aborted, "00105"},
    };
    for (const auto& c : cards) {
        SCOPED_TRACE(c.serial);
        const Job job = serialJob(c.job, 999, c.voidOnFail, c.start, c.step, c.pool);
        ASSERT_TRUE(log->beginRun(job, error));
        ProductionLog::Card card;
        ASSERT_EQ(log->takeCard(job, "SIM", card, error), ProductionLog::Take::Ok);
        EXPECT_EQ(card.serialText, c.serial);
        const bool fail = c.result == R::Fail;
        if (c.result) {
            ASSERT_TRUE(log->finishCard(job, card, *c.result, fail ? "VERIFYING" : "",
                                        fail ? "Verify error at $0010" : "", error));
        }
    }
    EXPECT_EQ(log->serialStates("default", error),
              (QStringList{"00099 spent", "00100 spent", "00101 spent", "00102 taken",
                           "00103 spent", "00104 void", "00105 free", "00106 spent"}));
    EXPECT_EQ(log->serialStates("other", error), QStringList{"00100 spent"});
    const Job last = serialJob("a", 103, false, 103);  // 103 is spent: nothing is left
    ProductionLog::Card none;
    ASSERT_TRUE(log->beginRun(last, error));
    EXPECT_EQ(log->takeCard(last, "SIM", none, error), ProductionLog::Take::Exhausted);
    EXPECT_EQ(error, "The last serial number of job \"a\" has been handed out.");
    const auto s = log->summary(error);
    ASSERT_TRUE(s);
    EXPECT_EQ(QList<int>({s->pass, s->fail, s->aborted, s->freeSerials}), QList<int>({6, 2, 1, 1}));
    EXPECT_EQ(s->voided, QStringList{"00104"});
    const auto rows = log->lastCards(10, error);
    ASSERT_EQ(rows.size(), 10);
    EXPECT_EQ(rows[0].serial + " " + rows[8].serial + " " + rows[8].step, "00105 00101 VERIFYING");
    ASSERT_TRUE(log->exportCsv(file("out.csv"), error));
    const QList<QByteArray> lines = test::contents(file("out.csv")).split('\n');
    EXPECT_TRUE(lines.value(0).startsWith(
        "id,started,ended,station,port,card_type,job,job_hash,serial,result"));
    EXPECT_TRUE(
        lines.value(2).contains(",SIM,10,a,ab12,00101,fail,VERIFYING,Verify error at $0010,"));
    // What a job's next card gets (given back or not), and which values of its plan it passes.
    const struct {
        uint64_t start, step;
        QString seen;
    } outlooks[] = {
        {100, 1, "00105 back 5 00100-00104"}, {100, 2, "00108 new 4 00100-00106"},
        {96, 1, "00105 back 6 00099-00104"},  // a given-back value first
        {103, 1, "00105 back 2 00103-00104"}, {95, 3, "00095 new 0 "},
    };
    for (const auto& o : outlooks) {
        const auto seen = log->outlook(serialJob("any", 999, false, o.start, o.step), error);
        ASSERT_TRUE(seen) << error.toStdString();
        EXPECT_EQ(QStringLiteral("%1 %2 %3 %4")
                      .arg(seen->next, seen->givenBack ? "back" : "new")
                      .arg(seen->skipped)
                      .arg(seen->skippedRanges.join(',')),
                  o.seen);
    }
}

// A log of the first format kept a pool per job name: opened now, its values are in the
// default pool, its unconfirmed card is still listed, and no job meets its values again.
TEST_F(LogTest, AnOlderLogKeepsItsSerials) {
    {
        RawDb raw(file("old.db"));
        const QString script = QStringLiteral(R"sql(
CREATE TABLE kelvano_log (key TEXT PRIMARY KEY, value TEXT NOT NULL);
INSERT INTO kelvano_log VALUES ('format', '1');
CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, station TEXT NOT NULL,
    pid BIGINT NOT NULL, job TEXT NOT NULL, job_hash TEXT NOT NULL, started TEXT NOT NULL,
    ended TEXT);
CREATE TABLE pools (job TEXT PRIMARY KEY);
CREATE TABLE serials (job TEXT NOT NULL, idx BIGINT NOT NULL, num TEXT NOT NULL,
    value TEXT NOT NULL, state TEXT NOT NULL, card_id BIGINT);
CREATE TABLE cards (id INTEGER PRIMARY KEY AUTOINCREMENT, run_id BIGINT NOT NULL,
    station TEXT NOT NULL, port TEXT NOT NULL, card_type INTEGER NOT NULL, job TEXT NOT NULL,
    job_hash TEXT NOT NULL, serial TEXT, serial_idx BIGINT, started TEXT NOT NULL, ended TEXT,
    result TEXT NOT NULL, failed_step TEXT, message TEXT, duration_ms BIGINT);
INSERT INTO runs VALUES (1, 'old-host', 1, 'a', 'h', '2026-01-01T00:00:00Z', NULL);
INSERT INTO serials VALUES ('a', 0, '100', '00100', 'spent', 1), ('a', 1, '101', '00101',
    'taken', 2), ('b', 0, '100', '00100', 'free', NULL), ('b', 2, '102', '00102', 'void', 3);
INSERT INTO cards VALUES (1, 1, 'old-host', 'A', 10, 'a', 'h', '00100', 0,
    '2026-01-01T00:00:01Z', '2026-01-01T00:00:09Z', 'pass', NULL, NULL, 8000),
    (2, 1, 'old-host', 'A', 10, 'a', 'h', '00101', 1, '2026-01-01T00:00:10Z', NULL, 'pending',
    NULL, NULL, NULL))sql");
        for (const QString& sql : script.split(u';')) ASSERT_TRUE(raw.exec(sql));
    }
    QString error;
    auto log = ProductionLog::open(file("old.db"), error);
    ASSERT_TRUE(log) << error.toStdString();
    EXPECT_EQ(log->serialStates("default", error),
              (QStringList{"00100 spent", "00101 taken", "00102 void"}));
    const auto s = log->summary(error);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->unconfirmed.size(), 1);
    EXPECT_EQ(s->unconfirmed[0].serial, "00101");
    EXPECT_EQ(s->pass, 1);
    const Job b = serialJob("b", 999);
    ASSERT_TRUE(log->beginRun(b, error));
    ProductionLog::Card card;
    ASSERT_EQ(log->takeCard(b, "SIM", card, error), ProductionLog::Take::Ok);
    EXPECT_EQ(card.serialText, "00103");
    ASSERT_TRUE(log->settle("00101", ProductionLog::Settle::Return, {}, error))
        << error.toStdString();
    RawDb raw(file("old.db"));
    EXPECT_EQ(raw.rows("SELECT value FROM kelvano_log WHERE key = 'format'"), QStringList{"3"});

    // The second format kept no user: read as it is, its cards name none; a run brings it up
    // to date, and its cards name the station's user.
    ASSERT_TRUE(raw.exec("ALTER TABLE runs DROP COLUMN user_name") &&
                raw.exec("UPDATE kelvano_log SET value = '2' WHERE key = 'format'"));
    auto reader = ProductionLog::openForReading(file("old.db"), error);
    ASSERT_TRUE(reader) << error.toStdString();
    const auto h = reader->reports().history("00103", error);
    ASSERT_TRUE(h && h->cards.size() == 1) << error.toStdString();
    EXPECT_EQ(h->cards[0].port + " [" + h->cards[0].user + "]", "SIM []");
    log = ProductionLog::open(file("old.db"), error);
    ASSERT_TRUE(log && log->beginRun(b, error) &&
                log->takeCard(b, "B", card, error) == ProductionLog::Take::Ok)
        << error.toStdString();
    EXPECT_EQ(log->reports().history(card.serialText, error)->cards.last().user,
              QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
    EXPECT_EQ(raw.rows("SELECT value FROM kelvano_log WHERE key = 'format'"), QStringList{"3"});
}

TEST_F(LogTest, MessagesNameTheLogWhatIsWrongAndNeverItsPassword) {
    const struct {
        QString where, shown;
    } addresses[] = {
        {"postgresql://bob:s3cret@db.example:5433/prod?sslmode=require",
         "bob@db.example:5433/prod"},
        {"postgres://kelvano@/postgres?host=/run/pg&password=s3cret", "kelvano@/run/pg/postgres"},
        {"postgresql://db.example/prod", "db.example/prod"},
        {"postgresql://station:s3c/re?t@127.0.0.1:55432/prod2", "(user)@127.0.0.1:55432/prod2"},
        {"/var/log/badge.log.db", "/var/log/badge.log.db"},
    };
    for (const auto& a : addresses) {
        EXPECT_EQ(ProductionLog::shownAddress(a.where), a.shown);
        EXPECT_EQ(ProductionLog::hasPassword(a.where), a.where.contains("s3c"));
    }
    QString error;
    EXPECT_FALSE(ProductionLog::open("postgresql://bob:s3cret@/prod?host=" + file("none"), error));
    EXPECT_TRUE(error.startsWith("The log bob@" + file("none") + "/prod can't be opened: "))
        << error.toStdString();
    EXPECT_FALSE(error.contains("s3cret"));
    // A '/' or '?' cuts the URL short: none of the password is shown; the warning says why.
    EXPECT_FALSE(ProductionLog::open("postgresql://station:s3c/re?t@127.0.0.1:55432/p", error));
    EXPECT_FALSE(error.contains("s3c") || error.contains("re?t")) << error.toStdString();
    EXPECT_TRUE(error.contains("write them as %2F and %3F")) << error.toStdString();
    // URL parameters go to the client library as they are.
    EXPECT_FALSE(ProductionLog::open("postgresql://bob@/prod?sslmode=sometimes&host=/tmp", error));
    EXPECT_TRUE(error.contains("sslmode")) << error.toStdString();
    EXPECT_FALSE(ProductionLog::open(file("missing/run.db"), error));
    EXPECT_EQ(error, QStringLiteral("The log %1 can't be created: the folder %2 does not exist.")
                         .arg(file("missing/run.db"), file("missing")));
    // A database of other tables is no log (a file that is no database: see the terminal's
    // statuses); a log whose write lock another program holds is refused once the wait is over.
    ASSERT_TRUE(RawDb(file("other.db")).exec("CREATE TABLE addresses (name TEXT)"));
    EXPECT_FALSE(ProductionLog::open(file("other.db"), error));
    EXPECT_EQ(error, file("other.db") + " is not a KELVANO log (it holds other tables).");
    ASSERT_TRUE(ProductionLog::open(file("held.db"), error));
    RawDb other(file("held.db"));
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
    EXPECT_FALSE(ProductionLog::open(file("held.db"), error, 200));
    EXPECT_EQ(error, QString("The log %1 is locked by another program.").arg(file("held.db")));
    other.exec("ROLLBACK");
}

// A log set up on a disk without room says so, also where SQLite calls it an I/O error. The
// disk is a memory file system of 8 KiB, which only a user who may mount one gets.
TEST_F(LogTest, AFullDiskIsNamed) {
    const QString disk = file("disk");
    QDir().mkpath(disk);
    if (::geteuid() != 0 ||
        QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=8k", "tmpfs", disk}) != 0)
        GTEST_SKIP() << "no tmpfs of our own: the full disk is not tried";
    QString error;
    EXPECT_FALSE(ProductionLog::open(disk + "/run.db", error));
    QProcess::execute("umount", {disk});
    EXPECT_TRUE(error.startsWith(
        QStringLiteral("The log %1 can't be written: the disk is full (").arg(disk + "/run.db")))
        << error.toStdString();
}
