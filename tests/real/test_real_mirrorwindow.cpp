// The mirror through the window against the real server: the user's fetch
// and compile answer promptly while the whole LambdaCore is crawled, and
// Go to Definition follows a call to the verb the server would run.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include "MirrorPanel.h"
#include "PageControl.h"
#include "RealWindowTest.h"
#include "SynEdit.h"
#include "Workspace.h"

namespace {

// A correctness bound for the user's own conversations, not a benchmark.
constexpr qint64 kPromptMs = 1000;
constexpr int kCrawlMs = 600000; // the whole database, on a machine busy building

class RealMirrorWindowTest : public RealWindowTest {
protected:
    TMirrorPanel* Panel() const { return w->findChild<TMirrorPanel*>(QStringLiteral("dockMirror")); }
    QAction* Action(const char* name) const { return w->findChild<QAction*>(QString::fromLatin1(name)); }
    MirrorCrawlProgress Progress() const
    {
        const MirrorCrawl* c = Panel()->Crawl().Crawl();
        return c ? c->Progress() : MirrorCrawlProgress{};
    }
    // The crawl to its end; the queue ticks meanwhile, as the timer would.
    bool CrawlToTheEnd()
    {
        return RealServer::WaitFor(
            [&] {
                TickSecond();
                return !Panel()->Crawl().Running();
            },
            kCrawlMs);
    }
    // The value the server prints for a ";" evaluation typed into the command line.
    QString Evaluate(const QString& expression)
    {
        const int from = int(TerminalLines().size());
        Type(QLatin1Char(';') + expression);
        QString value;
        RealServer::WaitFor([&] {
            for (const QString& l : TerminalLines().mid(from))
                if (l.startsWith(QLatin1String("=> "))) {
                    value = l.mid(3);
                    return true;
                }
            return false;
        });
        return value;
    }
};

TEST_F(RealMirrorWindowTest, AFetchAndACompileDuringTheCrawlEachAnswerWithinASecond)
{
    StartLoggedIn();
    w->show();
    const QString widget = RealServer::Made().widget;
    Action("mirrorAction")->trigger();
    ASSERT_TRUE(RealServer::WaitFor([&] { return Progress().objectsDone > 0; }, kCrawlMs / 10));

    QElapsedTimer clock;
    clock.start();
    w->FindVerb(widget, QStringLiteral("failer"), 0);
    const QString ref = widget + QStringLiteral(":failer");
    ASSERT_TRUE(RealServer::WaitFor([&] { return EditorOf(ref) != nullptr; }));
    const qint64 fetchMs = clock.elapsed();
    EXPECT_TRUE(Panel()->Crawl().Running()) << "the crawl was under way";
    EXPECT_LT(fetchMs, kPromptMs) << "the fetch during the crawl";

    TSynEdit* ed = EditorOf(ref);
    pages()->SetActivePage(TTabSheet::Of(ed));
    const int verdicts = int(DebugLines().size());
    clock.restart();
    CompileAndWait();
    const qint64 compileMs = clock.elapsed();
    EXPECT_TRUE(TerminalLines().join(QLatin1Char('\n')).contains(QStringLiteral("programmed"))
                || DebugLines().size() > verdicts);
    EXPECT_LT(compileMs, kPromptMs) << "the compile during the crawl (check, upload, verdict, look after)";
    EXPECT_FALSE(ed->Modified());

    ASSERT_TRUE(CrawlToTheEnd());
    ASSERT_EQ(Panel()->Crawl().Crawl()->state(), MirrorCrawl::State::Done)
        << Panel()->Crawl().Crawl()->Error().toStdString();
    for (const QString& l : TerminalLines())
        ASSERT_FALSE(l.startsWith(QLatin1String("=> {\"tw-"))) << "a reply of the crawl reached the terminal";
    std::cout << "fetch " << fetchMs << " ms, compile " << compileMs << " ms during the crawl; "
              << Progress().verbsSeen << " verbs in " << Progress().evaluations << " evaluations\n";
}

TEST_F(RealMirrorWindowTest, GoToDefinitionOfFromListLandsOnItsDefiner)
{
    StartLoggedIn();
    w->show();
    QApplication::setActiveWindow(w.get());
    Action("mirrorAction")->trigger();
    ASSERT_TRUE(CrawlToTheEnd());
    ASSERT_EQ(Panel()->Crawl().Crawl()->state(), MirrorCrawl::State::Done);

    // The server's own answer: the first of $string_utils and its ancestors that defines it.
    const QString definer = Evaluate(QStringLiteral(
        ";o = $string_utils; while (valid(o) && typeof(`verb_info(o, \"from_list\") ! ANY') != LIST) o = parent(o); "
        "endwhile return o;"));
    ASSERT_TRUE(definer.startsWith(QLatin1Char('#'))) << definer.toStdString();
    const QString number = definer.section(QLatin1Char(' '), 0, 0); // "#20  (string utilities)"

    const QString widget = RealServer::Made().widget;
    w->AddTab(widget + QStringLiteral(":caller"),
              QStringLiteral("@program %1:caller\r\nreturn $string_utils:from_list({1, 2});\r\n.\r\n").arg(widget), 1);
    TSynEdit* ed = EditorOf(widget + QStringLiteral(":caller"));
    ASSERT_NE(ed, nullptr);
    pages()->SetActivePage(TTabSheet::Of(ed));
    ed->setFocus();
    ed->SetCaretXY(int(ed->Line(1).indexOf(QStringLiteral("from_list"))) + 3, 2);
    QTest::keyClick(ed, Qt::Key_F12);
    const QString caption = number + QStringLiteral(":from_list");
    ASSERT_TRUE(RealServer::WaitFor([&] {
        return pages()->ActivePage() && pages()->ActivePage()->Caption() == caption;
    })) << "expected " << caption.toStdString() << ", opened: " << (pages()->ActivePage() ? pages()->ActivePage()->Caption().toStdString() : std::string());
    EXPECT_EQ(EditorOf(caption)->Line(0), QStringLiteral("@program ") + caption);
}

} // namespace
