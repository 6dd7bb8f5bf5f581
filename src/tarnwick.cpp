// Program entry: the command line, the main window, the hidden find-and-replace dialog, the message loop.
#include <QCommandLineParser>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <optional>

#include "AppIdentity.h"
#include "Application.h"
#include "tarnwickReplace.h"
#include "tarnwickmain.h"

namespace {

// The options Qt's GUI application, its widgets and its X11 plugin take for themselves.
bool IsQtOption(const QString& name)
{
    static const QStringList qtOptions{
        QStringLiteral("platform"),   QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),     QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"), QStringLiteral("reverse"),          QStringLiteral("session"),
        QStringLiteral("display"),    QStringLiteral("geometry"),           QStringLiteral("title"),
        QStringLiteral("icon"),       QStringLiteral("name"),               QStringLiteral("sync"),
        QStringLiteral("style"),      QStringLiteral("stylesheet"),         QStringLiteral("widgetcount"),
        QStringLiteral("qmljsdebugger"), QStringLiteral("testability"),     QStringLiteral("nograb"),
        QStringLiteral("dograb"),     QStringLiteral("dialogs"),            QStringLiteral("fontengine"),
    };
    return qtOptions.contains(name);
}

int UsageError(const QStringList& args, const QString& message)
{
    const QString program = QFileInfo(args.value(0, QStringLiteral("tarnwick"))).fileName();
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", qPrintable(program),
                 qPrintable(message), qPrintable(program));
    return 2;
}

// Answers the command line: an exit status when the program has nothing more to do,
// nothing when the window should open. Before the GUI application exists (guiStarted
// false) Qt's own options look unknown; such a command line waits for the second pass.
std::optional<int> AnswerCommandLine(QCoreApplication& app, bool guiStarted)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A client for MOO servers, made for MOO programmers."));
    // Qt's options are words after a single dash (-platform, -style), so ours are read the same way.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    const QStringList args = app.arguments();
    if (!parser.parse(args)) {
        if (!guiStarted && std::ranges::any_of(parser.unknownOptionNames(), IsQtOption))
            return std::nullopt;
        return UsageError(args, parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help-all"))) {
        // Only the GUI application knows all of Qt's options; the parser prints them and exits.
        if (!guiStarted)
            return std::nullopt;
        parser.process(app);
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return UsageError(args, QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    // --help, --version and a mistyped option are answered before the GUI starts,
    // so they work without a display and never open a window.
    {
        QCoreApplication probe(argc, argv);
        AppIdentity::SetNames();
        if (const auto rc = AnswerCommandLine(probe, false))
            return *rc;
    }

    TApplication app(argc, argv);
    AppIdentity::SetNames();
    AppIdentity::SetDesktopIdentity();
    if (const auto rc = AnswerCommandLine(app, true))
        return *rc;

    int rc = 0;
    {
        TfrmTarnwickMain mainWindow;
        TfrmReplace replace(&mainWindow);
        frmReplace = &replace;
        replace.hide();
        mainWindow.show();
        rc = app.exec();
        frmReplace = nullptr;
    }
    return rc;
}
