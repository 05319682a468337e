// The Production window on the offscreen platform, with simulated boxes ("SIM"), one of them
// given a fault through the ports field.
#include <gtest/gtest.h>

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChart>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>

#include "app/BoxTile.h"
#include "app/FloorPanel.h"
#include "app/ProductionChart.h"
#include "app/ProductionWindow.h"
#include "production/LogReports.h"
#include "production/ProductionLog.h"
#include "test_main_support.h"

namespace kelvano {
namespace {

using testing_support::answerNextBox;
using testing_support::ensureApp;
using testing_support::waitFor;
using testing_support::writeAll;

constexpr int kRun = 120000;  // the longest wait for a run of cards (one takes seconds)

// A PIC16F84 job with serials 1089712 (10A0B0) on in steps of 16 in the external EEPROM.
QString writeJob(const QTemporaryDir& dir, int count) {
    writeAll(dir.filePath("flash.hex"), ":020000000528D1\n:00000001FF\n");
    QString path = dir.filePath("job.ini");
    writeAll(path, "[Job]\nName=window\nCard=10\nCount=" + QByteArray::number(count) +
                       "\n[Images]\nSlot1=flash.hex\n[Serial]\nMemory=eeprom\nAddress=0x20\n"
                       "Size=3\nForm=be\nStart=0x10A0B0\nStep=0x10\n");
    return path;
}

// The log beside the job where station line-1 failed a card (1089712), then died holding two
// serials, and line-2 passed one and is alive.
void writeFloorLog(const QTemporaryDir& dir) {
    Job job;
    QString error;
    ASSERT_TRUE(readJob(writeJob(dir, 0), job, error)) << error.toStdString();
    const QString path = dir.filePath("job.log.db");
    auto log = ProductionLog::open(path, error);
    ASSERT_TRUE(log) << error.toStdString();
    ProductionLog::Card card;
    for (const char* station : {"line-1", "line-2"}) {
        log->setStation(station);
        ASSERT_TRUE(log->beginRun(job, error)) << error.toStdString();
        ASSERT_EQ(log->takeCard(job, "A", card, error), ProductionLog::Take::Ok);
        const bool fails = station == std::string("line-1");
        ASSERT_TRUE(log->finishCard(
            job, card, fails ? ProductionLog::Result::Fail : ProductionLog::Result::Pass,
            fails ? "VERIFY / PROGRAM MEMORY" : "", fails ? "Error while reading" : "", error));
    }
    log->setStation("line-1");
    ASSERT_TRUE(log->beginRun(job, error)) << error.toStdString();
    for (const char* port : {"A", "B"})
        ASSERT_EQ(log->takeCard(job, port, card, error), ProductionLog::Take::Ok);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "dead");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open() && QSqlQuery(db).exec("UPDATE runs SET heartbeat = heartbeat - "
                                                    "100000 WHERE station = 'line-1'"));
    }
    QSqlDatabase::removeDatabase("dead");
}

// The chart's bars of one result, summed over the run.
int charted(const ProductionWindow& w, const QString& result) {
    auto* chart = w.findChild<ProductionChart*>();
    int sum = 0;
    for (QAbstractSeries* s : chart->chart()->series())
        if (auto* bars = qobject_cast<QAbstractBarSeries*>(s))
            for (QBarSet* set : bars->barSets())
                if (set->label() == result)
                    for (int i = 0; i < set->count(); ++i) sum += int(set->at(i));
    return sum;
}

TEST(ProductionWindow, StartNeedsAJobOpeningOneMakesNoLogAndSettlesASerialLeftUnconfirmed) {
    ensureApp();
    QTemporaryDir dir;
    ProductionWindow w;
    ASSERT_TRUE(w.openJob(writeJob(dir, 0)));
    EXPECT_EQ(w.nextSerialText(), "1089712");  // from the job: there is no log yet
    EXPECT_FALSE(w.settle("1089712", ProductionLog::Settle::Void));
    EXPECT_EQ(w.messageText(), "The log " + dir.filePath("job.log.db") + " does not exist yet.");
    // A server address's password is masked once typed, as the terminal shows the address;
    // the run and the reads use the whole address.
    auto* logEdit = w.findChild<QLineEdit*>("Log");
    logEdit->setText("postgresql://kel:s3cret@localhost:1/cards");
    emit logEdit->editingFinished();
    EXPECT_EQ(logEdit->text(), "kel@localhost:1/cards");
    EXPECT_EQ(w.logPath(), "postgresql://kel:s3cret@localhost:1/cards");
    logEdit->clear();

    // A job that does not open unloads the one before: Start does not run it.
    writeAll(dir.filePath("bad.ini"), "[Job]\nCard=10\n[Serial]\nForm=roman\n");
    EXPECT_FALSE(w.openJob(dir.filePath("bad.ini")));
    EXPECT_TRUE(w.messageText().contains("bad.ini")) << w.messageText().toStdString();
    EXPECT_EQ(w.nextSerialText(), "-");
    EXPECT_FALSE(w.start());
    EXPECT_EQ(w.messageText(), "No job is loaded: open one with Open Job... first.");
    EXPECT_FALSE(QFile::exists(dir.filePath("job.log.db")));

    // Serials left unconfirmed by a run that died are settled from the window, as the
    // terminal's log settle does: recorded once, gone from the unconfirmed list.
    ASSERT_TRUE(w.openJob(dir.filePath("job.ini")));
    ASSERT_NO_FATAL_FAILURE(writeFloorLog(dir));
    EXPECT_EQ(w.unconfirmed(), QStringList({"1089728", "1089744"}));
    EXPECT_TRUE(w.settle("1089728", ProductionLog::Settle::Void));
    EXPECT_EQ(w.messageText(), "Serial 1089728 settled: void.");
    EXPECT_EQ(w.unconfirmed(), QStringList{"1089744"});

    // The table follows the Log field: another (new) log shows no cards and is not made.
    logEdit->setText(dir.filePath("other.db"));
    EXPECT_TRUE(waitFor([&] { return w.logRows() == 0; }));
    EXPECT_EQ(w.nextSerialText(), "1089712");
    EXPECT_FALSE(QFile::exists(dir.filePath("other.db")));
    logEdit->clear();
    // The search field finds a serial's every card: the failed card's serial came back and
    // passed on the next card. A part of a serial finds none.
    auto* table = w.findChild<QTableWidget*>("Cards");
    auto* find = w.findChild<QLineEdit*>("FindSerial");
    find->setText("1089712");
    ASSERT_TRUE(waitFor([&] { return w.logRows() == 2; })) << w.logRows();
    EXPECT_EQ(QStringList({table->item(0, 3)->text(), table->item(0, 4)->text(),
                           table->item(1, 3)->text(), table->item(1, 4)->text()}),
              QStringList({"1089712", "fail", "1089712", "pass"}));
    find->setText("1089");
    EXPECT_EQ(w.logRows(), 0);
}

TEST(ProductionWindow, AFailedCardShowsOnItsOwnTileAndStopOrTheCloseQuestionAbortTheCardInWork) {
    ensureApp();
    QTemporaryDir dir;
    ProductionWindow w;
    w.show();
    ASSERT_TRUE(w.openJob(writeJob(dir, 3)));
    // The second box gets no answer to one EEPROM write of its first card.
    w.setPorts("SIM, SIM(noanswer,on=W,at=500,times=1)");
    ASSERT_TRUE(w.start()) << w.messageText().toStdString();
    ASSERT_TRUE(
        waitFor([&] { return !w.running() && w.messageText().startsWith("Run ended"); }, kRun))
        << w.messageText().toStdString();
    // The box that made the last card holds it still (others may, too).
    EXPECT_TRUE(w.messageText().startsWith(
        "Run ended: 3 passed, 1 failed, 0 aborted. Still holding a card: SIM"))
        << w.messageText().toStdString();
    EXPECT_EQ(QStringList({w.passText(), w.failText(), w.abortedText()}),
              QStringList({"3", "1", "0"}));
    ASSERT_EQ(w.tiles().size(), 2);
    const BoxTile* good = w.tiles()[0];
    const BoxTile* bad = w.tiles()[1];
    EXPECT_TRUE(good->resultText().startsWith("PASS")) << good->resultText().toStdString();
    EXPECT_EQ(good->messageText(), "");
    EXPECT_TRUE(bad->countsText().contains("1 failed")) << bad->countsText().toStdString();
    // The whole message, whether or not a pass came after the failed card.
    EXPECT_TRUE(bad->messageText().endsWith(
        "PROGRAMMING DEVICE / EEPROM MEMORY: Error while writing EEPROM Memory"))
        << bad->messageText().toStdString();
    // A text too long for its tile is cut with an ellipsis, and its tool tip holds it whole.
    EXPECT_EQ(good->findChild<QLabel*>("Port")->text(), "SIM");
    const QString port = bad->findChild<QLabel*>("Port")->text();
    EXPECT_TRUE(port.startsWith("SIM(noan") && port.endsWith("=1)") && port.contains(QChar(0x2026)))
        << port.toStdString();
    EXPECT_EQ(bad->findChild<QLabel*>("Port")->toolTip(), "SIM(noanswer,on=W,at=500,times=1)");
    const QStringList lines = bad->findChild<QLabel*>("Message")->text().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(bad->messageText().startsWith(lines[0])) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    EXPECT_EQ(good->countsText().section(' ', 0, 0).toInt() +
                  bad->countsText().section(' ', 0, 0).toInt(),
              3);
    EXPECT_EQ(std::pair(charted(w, "passed"), charted(w, "failed")), std::pair(3, 1));

    EXPECT_EQ(w.nextSerialText(), "1089760");

    // Every EEPROM write answers late, so that a card stays in work long enough to be stopped.
    ASSERT_TRUE(w.openJob(writeJob(dir, 0)));
    w.setPorts("SIM(late=30,on=W,times=0)");
    const auto inWork = [&] {
        return w.tiles().value(0) && w.tiles()[0]->workText().contains("EEPROM");
    };

    ASSERT_TRUE(w.start());
    // Serials of runs that died can be settled while this one goes on.
    EXPECT_TRUE(w.findChild<QPushButton*>("Settle")->isEnabled());
    ASSERT_TRUE(waitFor(inWork, kRun)) << w.tiles()[0]->workText().toStdString();
    QTest::mouseClick(w.findChild<QPushButton*>("Stop"), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w.messageText().startsWith("Run ended"); }, kRun));
    EXPECT_EQ(w.messageText(), "Run ended: 0 passed, 0 failed, 1 aborted; stopped, 0 cards done.");
    EXPECT_EQ(w.abortedText(), "1");
    EXPECT_TRUE(w.tiles()[0]->resultText().startsWith("ABORTED"));
    EXPECT_EQ(w.tiles()[0]->messageText(), "");  // an aborted card is no failure
    EXPECT_EQ(w.nextSerialText(), "1089760");    // its serial is free again

    // Escape asks; kept running, the window stays. Closing asks again; stopped, the window
    // closes once the box is idle, and the card in work is aborted.
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(waitFor(inWork, kRun));
    QString asked;  // the question's title|text|icon|buttons
    answerNextBox(asked, "Keep Running");
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(asked.startsWith("Production|A run is going on.")) << asked.toStdString();
    EXPECT_TRUE(w.isVisible() && w.running());
    asked.clear();
    answerNextBox(asked, "Stop and Close");
    w.close();
    EXPECT_FALSE(asked.isEmpty());
    ASSERT_TRUE(waitFor([&] { return !w.isVisible(); }, kRun));
    EXPECT_FALSE(w.running());
    EXPECT_EQ(w.abortedText(), "1");
    EXPECT_EQ(w.nextSerialText(), "1089760");
}

// The serials and the failure each in a column of their own, a station with unconfirmed
// serials marked, each cell whole in its tooltip.
TEST(FloorPanel, ShowsTheUnconfirmedSerialsAndTheLastFailureInColumnsOfTheirOwn) {
    ensureApp();
    QTemporaryDir dir;
    ASSERT_NO_FATAL_FAILURE(writeFloorLog(dir));
    FloorPanel panel;  // as a supervisor's machine reads the log
    QString error;
    auto floor = ProductionLog::openForReading(dir.filePath("job.log.db"), error);
    ASSERT_TRUE(floor) << error.toStdString();
    panel.fill(floor->reports());
    auto* table = panel.findChild<QTableWidget*>("Floor");
    QStringList captions;
    for (int c = 0; c < table->columnCount(); ++c)
        captions << table->horizontalHeaderItem(c)->text();
    ASSERT_EQ(captions, QStringList({"Station", "Run", "Job", "Passed", "Failed", "Aborted",
                                     "Cards/min", "Unconfirmed", "Last failure"}));
    ASSERT_EQ(table->rowCount(), 2);
    const auto row = [&](int r) {
        QStringList cells;
        for (int c : {0, 1, 4, 7, 8}) {
            cells << table->item(r, c)->text();
            EXPECT_EQ(table->item(r, c)->toolTip(), cells.last());
        }
        return cells;
    };
    EXPECT_EQ(row(0), QStringList({"line-1", "ended", "1", "1089728, 1089744",
                                   "1089712 VERIFY / PROGRAM MEMORY: Error while reading"}));
    EXPECT_EQ(row(1), QStringList({"line-2", "alive", "0", "", ""}));
    EXPECT_EQ(table->item(0, 8)->background().color(), QColor(0xFF, 0xF4, 0xC8));
    EXPECT_EQ(table->item(1, 8)->background().style(), Qt::NoBrush);
}

TEST(BoxTile, KeepsItsWidthInAWideRow) {
    ensureApp();
    QWidget row;
    auto* tile = new BoxTile;
    (new QHBoxLayout(&row))->addWidget(tile, 1);
    row.resize(1200, 300);
    row.show();
    EXPECT_EQ(tile->width(), BoxTile::kWidth);
}

TEST(ProductionChart, TheIntervalGrowsWithTheRunAndCardsFallIntoTheirs) {
    // 30 bars of 5 s, then of 10 s; 30 bars of 2 min for an hour.
    const std::pair<qint64, int> intervals[] = {
        {1000, 5}, {150000, 5}, {150001, 10}, {3600000, 120}, {30 * 3600000LL + 1, 7200}};
    for (const auto& [ms, seconds] : intervals)
        EXPECT_EQ(ProductionChart::intervalSeconds(ms), seconds) << ms;
    const QList<ProductionChart::Card> cards{
        {900, "pass", 800}, {4999, "fail", 1200}, {5000, "pass", 3000}, {14000, "aborted", 500}};
    QList<std::tuple<int, int, int, double>> bars;  // passed, failed, aborted, mean seconds
    for (const auto& part : ProductionChart::bin(cards, 14500, 5))
        bars.append({part.pass, part.fail, part.aborted, part.meanSeconds});
    EXPECT_EQ(bars, (QList<std::tuple<int, int, int, double>>{
                        {1, 1, 0, 1.0}, {1, 0, 0, 3.0}, {0, 0, 1, 0.5}}));
}

}  // namespace
}  // namespace kelvano
