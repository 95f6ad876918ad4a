/*
 * Turns the arguments of horavel-cli into one command, its output and its exit status.
 * CommandLine::run finds the command in the table, parses the rest with the options that command
 * knows, checks the number of arguments and hands an Invocation to runCommand. Reading commands
 * can be answered by the running app through AppBus or from the ledger file and the other
 * computers' records; commands that control the session go through the app alone. Option checks
 * return a variant: the value, or the status of a usage error that has already been printed, which
 * the caller must return at once.
 */
#include "CommandLine.h"

#include "AppBus.h"
#include "Console.h"
#include "ImportCommand.h"
#include "LedgerSnapshot.h"
#include "OutputFile.h"
#include "ReportCommand.h"
#include "StatusCommand.h"
#include "StatusFollower.h"
#include "TextTable.h"
#include "computers/ComputerSettings.h"
#include "computers/Manifest.h"
#include "computers/PeerReader.h"
#include "ledger/JsonWriter.h"
#include "platform/Clock.h"
#include "platform/SingleInstance.h"
#include "platform/dbus/ControlBus.h"
#include "reports/Period.h"
#include "reports/TimeTexts.h"
#include "tracking/Tracker.h"

#include <QCommandLineParser>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <optional>
#include <variant>

namespace horavel {

namespace {

const QString program = QStringLiteral("horavel-cli");

// One row of the command table. run accepts from positionals up to positionals +
// optionalPositionals arguments: import needs exactly 1, start takes 0 or 1, computers 0 to 2.
struct Command {
    QString name;
    QString usage;   // the arguments after the name
    QString summary; // one line for the list of commands
    QString details; // the rest of the command's help
    int positionals = 0;
    int optionalPositionals = 0; // how many more may follow
};

// What every command's options have in common.
QString commonOptions()
{
    return CommandLine::tr("  --qa           use the QA ledger\n"
                           "  -h, --help     show this help\n");
}

QString periodOptions()
{
    return CommandLine::tr("  --period P     day, week, month, year or all (default: week)\n"
                           "  --date D       a local date in the period, YYYY-MM-DD (default: today)\n"
                           "  --computers C  this or all (default: all while sharing with other computers)\n");
}

// Built at each call, so tr runs when the texts are needed and not during static initialization.
// The size is part of the type and must grow with the table; a size larger than the number of
// entries would add commands with empty names.
std::array<Command, 11> commands()
{
    return {{
        {QStringLiteral("status"), QStringLiteral("[--format text|json] [--follow [--wait]]"),
         CommandLine::tr("whether a session runs, its task and time, and today's"),
         CommandLine::tr(
             "Prints the session's title (\"Ready to track\" when none runs), its project and state\n"
             "(Recording, Paused, Idle, Computer unavailable), its active time and the day's active time. The running\n"
             "Horavel answers; when it does not run, the ledger file is read.\n"
             "With --format json: one object with waybar's \"text\", \"tooltip\", \"class\" and \"alt\" (class\n"
             "and alt are the state: stopped, recording, paused, idle or unavailable), and \"state\", \"title\",\n"
             "\"project\", \"task\", \"application\", \"activeSeconds\", \"workedTodaySeconds\".\n"
             "With --follow: one line (the title, state and active time), or one JSON object a line, now and at\n"
             "every change, for status bars; it ends when Horavel quits. With --wait it waits for Horavel to\n"
             "start instead, and prints an empty line (class \"not-running\") while it does not run.\n"),
         0},
        {QStringLiteral("start"), QStringLiteral("[TASK]"),
         CommandLine::tr("start general tracking, or a recurring task"),
         CommandLine::tr("Starts general tracking, or the recurring task named TASK (letter case ignored) or with\n"
                         "that id, in the running Horavel; the session bus starts Horavel when it does not run.\n"
                         "Refused while a session runs.\n"),
         0, 1},
        {QStringLiteral("stop"), QString(), CommandLine::tr("stop the running session"),
         CommandLine::tr("Stops the running session and prints the outcome.\n"), 0},
        {QStringLiteral("pause"), QString(), CommandLine::tr("pause the running session, or resume it"),
         CommandLine::tr("Pauses the running session, or resumes it when it is paused.\n"), 0},
        {QStringLiteral("toggle"), QString(), CommandLine::tr("start general tracking, or stop the running session"),
         CommandLine::tr("Stops the running session, or starts general tracking when none runs: one key for both.\n"),
         0},
        {QStringLiteral("show"), QString(), CommandLine::tr("open Horavel's workspace window"),
         CommandLine::tr("Brings the workspace window forward, starting Horavel when it does not run.\n"), 0},
        {QStringLiteral("report"), QStringLiteral("[--period P] [--date D] [--format text|json]"),
         CommandLine::tr("the report of a day, week, month, year or all time"),
         CommandLine::tr("Prints the report of the period containing the date: its range, active and idle time, app\n"
                         "switches, the number of activity rows, time per app and time per project and task.\n"
                         "With --format json: one object with \"period\", \"range\" (\"start\", \"end\": UTC), "
                         "\"active\",\n\"idle\", \"switches\", \"apps\", \"tasks\" and \"rows\"; times in seconds.\n"),
         0},
        {QStringLiteral("export"), QStringLiteral("[--period P] [--date D] [--output FILE]"),
         CommandLine::tr("the activity rows of a period as CSV"),
         CommandLine::tr("Writes the activity rows of the period containing the date as CSV, exactly as the\n"
                         "workspace exports them: to standard output, or with --output replacing FILE as a whole.\n"
                         "A pipe, a device or /dev/stdout as FILE is written into, never replaced.\n"),
         0},
        {QStringLiteral("import"), QStringLiteral("FILE"), CommandLine::tr("import a Strevo web backup"),
         CommandLine::tr("Adds the sessions of a Strevo web JSON backup that were not imported before. FILE may\n"
                         "also be a pipe, process substitution or /dev/stdin; at most 64 MB is read. While Horavel\n"
                         "runs, this hands the backup to it and prints its outcome.\n"),
         1},
        {QStringLiteral("computers"), QStringLiteral("[share FOLDER|share --off|name NAME] [--format text|json]"),
         CommandLine::tr("the computers that share one record, and sharing itself"),
         CommandLine::tr(
             "Without arguments, lists every computer known: its name, its id, which one is this computer, the\n"
             "end of the last stretch it published, and what of its record could not be read and why. With\n"
             "--format json: an array of objects with \"name\", \"id\", \"this\", \"lastStretch\" (UTC, or null)\n"
             "and \"problem\" (or null).\n"
             "'share FOLDER' publishes this computer's time into FOLDER (a folder your sync tool keeps in step on\n"
             "every computer) and reads the others' from it; 'share --off' ends that and deletes nothing.\n"
             "'name NAME' sets the name the other computers show for this one. A running Horavel follows at once.\n"),
         0, 2},
        {QStringLiteral("tasks"), QString(), CommandLine::tr("the recurring tasks and their time"),
         CommandLine::tr("Lists the recurring tasks with their cadence, project, and the time tracked for each\n"
                         "today (daily tasks) or this week (weekly tasks).\n"),
         0},
    }};
}

QString generalHelp()
{
    QString text = CommandLine::tr("Usage: %1 [--qa] COMMAND [OPTIONS]\n\n"
                                   "Horavel's ledger from the command line.\n\nCommands:\n")
                       .arg(program);
    std::vector<std::vector<QString>> rows;
    for (const Command& c : commands())
        rows.push_back({c.name, c.summary});
    text += TextTable::render(rows, QStringLiteral("  "), TextTable::LastColumn::left);
    text += CommandLine::tr("\nOptions:\n") + commonOptions() + CommandLine::tr("  --version      show the version\n");
    text += CommandLine::tr("\nRun '%1 COMMAND --help' for a command's options.\n"
                            "Exit status: 0 success, 1 refused or failed, 2 usage error.\n")
                .arg(program);
    return text;
}

// Chooses the options to describe by command name, just as run does when it fills the parser. An
// option added in one of the two places must be added in the other, or the help and the parser
// disagree.
QString commandHelp(const Command& c)
{
    QString text = CommandLine::tr("Usage: %1 %2%3 [--qa]\n\n")
                       .arg(program, c.name, c.usage.isEmpty() ? QString() : u' ' + c.usage);
    text += c.details + CommandLine::tr("\nOptions:\n");
    if (c.name == u"report" || c.name == u"export") text += periodOptions();
    if (c.name == u"report" || c.name == u"status" || c.name == u"computers")
        text += CommandLine::tr("  --format F     text or json (default: text)\n");
    if (c.name == u"computers") text += CommandLine::tr("  --off          with share: stop sharing\n");
    if (c.name == u"status")
        text += CommandLine::tr("  --follow       print again at every change, until Horavel quits\n"
                                "  --wait         with --follow: wait for Horavel while it does not run\n");
    if (c.name == u"export") text += CommandLine::tr("  --output FILE  write to FILE instead of standard output\n");
    return text + commonOptions();
}

// Returns the usage status, so a caller can print and leave in one statement. An empty command
// stands for the program itself: the message then begins "horavel-cli:", and otherwise for example
// "horavel-cli report:", and the hint names the same thing.
int usageError(const QString& command, const QString& what)
{
    const QString name = command.isEmpty() ? program : program + u' ' + command;
    Console::err(QStringLiteral("%1: %2\n").arg(name, what) + CommandLine::tr("Try '%1 --help'.\n").arg(name));
    return CommandLine::usage;
}

std::optional<Period> parsePeriod(const QString& text)
{
    if (text == u"all") return Period::all;
    // The raw value is put into lower case but the text is not, so upper-case input does not
    // match. The raw value of all is left out of the loop, because the line above has already
    // settled the one word accepted for it.
    for (Period p : allPeriods)
        if (p != Period::all && text == QString::fromLatin1(rawValue(p)).toLower()) return p;
    return std::nullopt;
}

// Checks in two steps. The pattern demands four, two and two digits, so 2024-2-3 is turned away
// although it could be read as a date; QDate then turns away days the calendar lacks, such as
// 2023-02-29.
std::optional<QDate> parseDate(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// The ledger for a reading command; an unreadable file is left as it is and explained.
bool readable(const LedgerSnapshot& snapshot)
{
    // Prints the explanation itself, so after false a command has only to return the failure
    // status.
    if (!snapshot.unreadable()) return true;
    Console::err(snapshot.preservationText() + u'\n' + CommandLine::tr("Reason: %1").arg(snapshot.reason()) + u'\n');
    return false;
}

// The options the command was given, parsed.
struct Invocation {
    bool qa = false;
    // Borrowed from run, where the parser lives until the command has returned.
    QCommandLineParser* parser = nullptr;
    QStringList positionals;
};

// run adds these objects to the parser and the commands look up the values with the same objects,
// so a name is spelled once. Those with a value name at the end take a value; qa, follow, wait and
// off are plain flags.
const QCommandLineOption qaOption(QStringLiteral("qa"));
const QCommandLineOption periodOption(QStringLiteral("period"), QString(), QStringLiteral("P"));
const QCommandLineOption dateOption(QStringLiteral("date"), QString(), QStringLiteral("D"));
const QCommandLineOption formatOption(QStringLiteral("format"), QString(), QStringLiteral("F"));
const QCommandLineOption outputOption(QStringLiteral("output"), QString(), QStringLiteral("FILE"));
const QCommandLineOption followOption(QStringLiteral("follow"));
const QCommandLineOption waitOption(QStringLiteral("wait"));
const QCommandLineOption computersOption(QStringLiteral("computers"), QString(), QStringLiteral("C"));
const QCommandLineOption offOption(QStringLiteral("off"));

// Which computers a report or an export covers: every one (while sharing), or this one; or a usage error's status.
std::variant<bool, int> allComputers(const QString& command, const QCommandLineParser& parser,
                                     const ComputerSettings& settings)
{
    // Without the option the settings decide. An explicit "all" is accepted even when nothing is
    // shared; readPeers then returns no peers, so a report from the files covers this computer
    // alone.
    if (!parser.isSet(computersOption)) return settings.sharing();
    const QString value = parser.value(computersOption);
    if (value == u"all") return true;
    if (value == u"this") return false;
    return usageError(command, CommandLine::tr("unknown computers '%1': use this or all").arg(value));
}

// The other computers as their records in the shared folder are now; none read when not sharing. With a window,
// only their files that can touch it: a week of two other years costs a week, not the years.
Peers readPeers(const ComputerSettings& settings, std::optional<DateInterval> window = std::nullopt)
{
    if (!settings.sharing()) return {};
    return PeerReader(settings.folder, settings.id, 0, window).read(SystemClock().now());
}

// Every computer's report of the range, from the files: the ledger and the other computers' records.
MergedReport mergedFromFiles(const LedgerSnapshot& snapshot, const ComputerSettings& settings, const Peers& peers,
                             DateInterval range)
{
    // This computer's part comes from its ledger, not from the record it published, so it does not
    // depend on when it last published. Snapshot and peers should have been read for the same
    // range as the one given here.
    return reportOfComputers({settings.id, settings.name, true}, snapshot.report(range), peers, range,
                             SystemClock().now());
}

// Tells a running app that the sharing settings changed; never starts it.
void tellApp(bool qa)
{
    // The message carries no settings, so they must be saved before this is called. Whether the
    // app runs or how it answers is not passed on: the change is on disk either way, and the
    // command still succeeds.
    AppBus bus(qa);
    if (!bus.bus().isConnected()) return;
    QDBusMessage ask = QDBusMessage::createMethodCall(bus.service(), ControlBus::objectPath(),
                                                      ControlBus::interfaceName(), QStringLiteral("ReloadComputers"));
    ask.setAutoStartService(false);
    // Blocks, so the app has answered, or five seconds have passed, before the command prints its
    // outcome and ends.
    bus.bus().call(ask, QDBus::Block, 5000);
}

// The period's report around --date (or now): its range, or a usage error's status.
struct PeriodChoice {
    Period period = Period::week;
    DateInterval range;
};

// Works out the period first and then its range, so when both options are wrong only the period is
// reported. Without --period the default from PeriodChoice, the week, stays.
std::variant<PeriodChoice, int> choosePeriod(const QString& command, const QCommandLineParser& parser,
                                             const Calendar& calendar)
{
    PeriodChoice choice;
    if (parser.isSet(periodOption)) {
        const auto period = parsePeriod(parser.value(periodOption));
        if (!period)
            return usageError(command, CommandLine::tr("unknown period '%1': use day, week, month, year or all")
                                           .arg(parser.value(periodOption)));
        choice.period = *period;
    }
    if (!parser.isSet(dateOption)) {
        choice.range = range(choice.period, SystemClock().now(), calendar);
        return choice;
    }
    // By the date itself, not by an instant in it: a day the time zone skipped has no instant of its own.
    const auto date = parseDate(parser.value(dateOption));
    // chosen is empty both for text that is no date and for a date for which the calendar gives no
    // range, and both end in the same message.
    const auto chosen = date ? range(choice.period, *date, calendar) : std::nullopt;
    if (!chosen)
        return usageError(command, CommandLine::tr("invalid date '%1': use YYYY-MM-DD").arg(parser.value(dateOption)));
    choice.range = *chosen;
    return choice;
}

// The format option of report and status: true for json, or a usage error's status.
std::variant<bool, int> jsonFormat(const QString& command, const QCommandLineParser& parser)
{
    // An option that was not given reads as an empty string, which means text, and so does an
    // explicit empty value. Callers must test the result for int before they take the bool out.
    const QString format = parser.value(formatOption);
    if (!format.isEmpty() && format != u"text" && format != u"json")
        return usageError(command, CommandLine::tr("unknown format '%1': use text or json").arg(format));
    return format == u"json";
}

// Answers in one of three ways: by following the app, from a single reply of the app, or from the
// ledger file. The options are checked before any of them begins.
int status(const Invocation& call)
{
    const auto format = jsonFormat(QStringLiteral("status"), *call.parser);
    if (const int* error = std::get_if<int>(&format)) return *error;
    const bool json = std::get<bool>(format);
    const bool follow = call.parser->isSet(followOption);
    // On its own --wait would have nothing to wait with, as a single status returns at once. It is
    // refused rather than ignored.
    if (call.parser->isSet(waitOption) && !follow)
        return usageError(QStringLiteral("status"), CommandLine::tr("--wait goes with --follow"));
    if (follow) return StatusFollower(call.qa, json, call.parser->isSet(waitOption)).run();

    // The running app answers at once; the file is read only when it cannot be asked.
    SessionStatus session;
    const AppBus::Answer answer = AppBus(call.qa).status(&session);
    // Stricter than report and tasks, which turn to the file on any outcome but done: here an app
    // that is present but refuses or fails is reported, and the file is read only for notRunning.
    if (answer.outcome == AppBus::Outcome::failed || answer.outcome == AppBus::Outcome::refused) {
        Console::err(answer.text + u'\n');
        return CommandLine::failure;
    }
    if (answer.outcome == AppBus::Outcome::notRunning) {
        // Not on this bus; it may still run (started without one), and then its open session is live.
        const QString socket = SingleInstance::socketPath(call.qa);
        // The socket is a second way to find the app, independent of the bus. An empty path means
        // there is nothing to ask, which counts as not running.
        const bool appRunning = !socket.isEmpty() && SingleInstance::isRunning(socket);
        const Instant now = SystemClock().now();
        const Calendar calendar = Calendar::current();
        // Today is what the status shows, and the running session: read again from its start when that was earlier.
        DateInterval needed = range(Period::day, now, calendar);
        // Held in an optional so that a second, wider read can take the place of the first without
        // the snapshot being copied or assigned.
        std::optional<LedgerSnapshot> snapshot(std::in_place, call.qa, appRunning, needed);
        // With a session begun at 23:00 and now being 01:00, today's range begins after the
        // session did, so the ledger is read again from 23:00 to the end of today. A session begun
        // at 09:00 today is covered by the first read.
        if (const std::optional<Instant> began = snapshot->ledger().startedAt;
            snapshot->running() && began && *began < needed.start) {
            needed = {*began, std::max(needed.end, now)};
            snapshot.emplace(call.qa, appRunning, needed);
        }
        // Tested after the possible second read, so it speaks for the snapshot that is really
        // used.
        if (!readable(*snapshot)) return CommandLine::failure;
        session = StatusCommand::fromFile(*snapshot, now, calendar);
    }
    Console::out(json ? StatusCommand::json(session) : StatusCommand::text(session).toUtf8());
    return CommandLine::success;
}

// A command for the running app (which the bus starts when it does not run): its outcome text, or why not.
int control(const QString& method, const QVariantList& arguments = {}, bool qa = false)
{
    // The temporary AppBus closes its connection at the end of this statement. The Answer holds
    // its own texts and outlives it.
    const AppBus::Answer answer = AppBus(qa).call(method, arguments);
    switch (answer.outcome) {
    case AppBus::Outcome::done:
        // Success with an empty text prints nothing, not even an empty line.
        if (!answer.text.isEmpty()) Console::out(answer.text + u'\n');
        return CommandLine::success;
    case AppBus::Outcome::notRunning:
        Console::err(
            CommandLine::tr("Horavel is not running, and the session bus could not start it: %1").arg(answer.text) +
            u'\n');
        return CommandLine::failure;
    // For these two the text is already a message for the user and is printed without an
    // introduction. The switch has no default, so a compiler can warn when an Outcome is added and
    // not handled here.
    case AppBus::Outcome::refused:
    case AppBus::Outcome::failed:
        break;
    }
    Console::err(answer.text + u'\n');
    return CommandLine::failure;
}

// What a reading command needs of the file for a range: all of the history for all time (read whole, which is
// quickest for everything), only the range's stretches otherwise.
std::optional<DateInterval> window(Period period, DateInterval range)
{
    // No interval means no limit, both for the ledger and for the other computers' records. report
    // and exportRows must give both the same window, or the merged figures would rest on different
    // spans.
    return period == Period::all ? std::nullopt : std::optional(range);
}

// Whether the running app's answer stands, or the file must be read instead: nobody answered, or the app cannot
// answer from its own history (a ledger it refuses, which the file read explains).
bool answered(const AppBus::Answer& answer)
{
    return answer.outcome == AppBus::Outcome::done;
}

// Gathers the figures from the app or the files and prints them in one form, so the output code
// does not know where they came from.
int report(const Invocation& call)
{
    const Calendar calendar = Calendar::current();
    // Period, format and computers are all checked before the app is asked or a ledger is read, so
    // a usage error ends the command early. The first wrong option is the one reported.
    const auto choice = choosePeriod(QStringLiteral("report"), *call.parser, calendar);
    if (const int* error = std::get_if<int>(&choice)) return *error;
    const auto format = jsonFormat(QStringLiteral("report"), *call.parser);
    if (const int* error = std::get_if<int>(&format)) return *error;
    // Both names refer into choice, which must stay alive. From here on range is the interval and
    // hides the function of the same name.
    const auto& [period, range] = std::get<PeriodChoice>(choice);
    const ComputerSettings computers = ComputerSettings::load(call.qa);
    const auto all = allComputers(QStringLiteral("report"), *call.parser, computers);
    if (const int* error = std::get_if<int>(&all)) return *error;

    // The running app answers from its history and the other computers' records in memory (it keeps the last good
    // copy of a record that does not read now); the files are read only when it cannot be asked.
    ReportFigures figures;
    // Any outcome but done leads to the files. figures is then assigned as a whole, so it does not
    // matter if a broken reply had filled part of it.
    if (!answered(AppBus(call.qa).report(range, &figures, std::get<bool>(all)))) {
        const Peers peers = std::get<bool>(all) ? readPeers(computers, window(period, range)) : Peers();
        const LedgerSnapshot snapshot(call.qa, false, window(period, range));
        if (!readable(snapshot)) return CommandLine::failure;
        figures = std::get<bool>(all) ? ReportFigures::of(mergedFromFiles(snapshot, computers, peers, range))
                                      : ReportFigures::of(snapshot.report(range));
    }
    // A report of this computer alone comes without a list of computers. While sharing, a list
    // with this one entry is added, its time equal to the whole active time, so the figures still
    // name the computer they cover.
    if (computers.sharing() && !figures.computers)
        figures.computers =
            std::vector<MergedReport::ComputerTime>{{{computers.id, computers.name, true}, figures.active}};
    if (std::get<bool>(format))
        Console::out(ReportCommand::json(figures, period));
    else
        Console::out(ReportCommand::text(figures, period, calendar));
    return CommandLine::success;
}

// Collects the CSV from the app, or from the files if the app sent nothing, and then writes it
// out. For standard output the app's pieces are passed on as they arrive. For a file they are
// gathered in memory first, so an export that is cut short returns before the file is touched.
int exportRows(const Invocation& call)
{
    const Calendar calendar = Calendar::current();
    const auto choice = choosePeriod(QStringLiteral("export"), *call.parser, calendar);
    if (const int* error = std::get_if<int>(&choice)) return *error;
    const QString output = call.parser->value(outputOption);
    // The code below takes an empty output to mean standard output, so an empty name given on
    // purpose or by an unset shell variable has to be caught here.
    if (call.parser->isSet(outputOption) && output.isEmpty())
        return usageError(QStringLiteral("export"), CommandLine::tr("--output needs a file name"));
    const auto& [period, range] = std::get<PeriodChoice>(choice);
    const ComputerSettings computers = ComputerSettings::load(call.qa);
    const auto all = allComputers(QStringLiteral("export"), *call.parser, computers);
    if (const int* error = std::get_if<int>(&all)) return *error;

    // A slip of the keyboard must not replace a ledger with a CSV.
    const QString target = QFileInfo(output).canonicalFilePath();
    // Both ledgers are compared, whichever one --qa chose for reading.
    for (bool qa : {false, true}) {
        // Canonical paths have links and relative parts resolved, so a symbolic link to the ledger
        // is recognized too. A path that does not exist gives an empty one; without the test for
        // that, a new file and a ledger not yet created would count as equal.
        if (!output.isEmpty() && !target.isEmpty() &&
            target == QFileInfo(Tracker::ledgerPath(qa)).canonicalFilePath()) {
            Console::err(CommandLine::tr("%1 is the ledger. Choose another file for the CSV.").arg(output) + u'\n');
            return CommandLine::failure;
        }
    }

    // From the running app, the CSV arrives in pieces: standard output takes each as it comes, a file gets them
    // all at once. Every computer's CSV comes from the files.
    std::vector<QByteArray> pieces;
    // started is set as soon as write is called, because bytes may be on standard output from then
    // on. written turns false only when standard output did not take a piece, and picks the error
    // message below.
    bool started = false, written = true;
    const auto fromApp = [&](DateInterval range, const std::function<bool(QByteArrayView)>& write) {
        // Says nothing about the app here: notRunning is returned without asking it, so that the
        // code below takes the way through the files.
        if (std::get<bool>(all)) return AppBus::Answer{AppBus::Outcome::notRunning, QString()};
        return AppBus(call.qa).exportCsv(range, write);
    };
    const AppBus::Answer answer = fromApp(range, [&](QByteArrayView piece) {
        started = true;
        // Assigns and returns in one step. The false makes exportCsv give up, and written
        // remembers that the cause was standard output and not the app.
        if (output.isEmpty()) return written = Console::out(piece.toByteArray());
        pieces.push_back(piece.toByteArray());
        return true;
    });
    // Cut short after its first piece, the CSV cannot be begun again from the file.
    if (answer.outcome != AppBus::Outcome::done && started) {
        // With --output the lambda leaves written true, so a break is then explained with the
        // app's text.
        Console::err((written ? answer.text : CommandLine::tr("Couldn’t write the CSV to standard output.")) + u'\n');
        return CommandLine::failure;
    }
    // Reached without a piece having been passed on, so nothing is on standard output yet and
    // pieces is empty. The CSV can be begun from the start.
    if (answer.outcome != AppBus::Outcome::done) {
        const Peers peers = std::get<bool>(all) ? readPeers(computers, window(period, range)) : Peers();
        const LedgerSnapshot snapshot(call.qa, false, window(period, range));
        if (!readable(snapshot)) return CommandLine::failure;
        // The whole CSV becomes a single piece, so the code that writes a file is the same for
        // both sources.
        pieces = {std::get<bool>(all) ? mergedFromFiles(snapshot, computers, peers, range).csv().toUtf8()
                                      : snapshot.report(range).csv().toUtf8()};
        if (output.isEmpty()) {
            if (Console::out(pieces.front())) return CommandLine::success;
            Console::err(CommandLine::tr("Couldn’t write the CSV to standard output.") + u'\n');
            return CommandLine::failure;
        }
    }
    // For standard output the app's pieces have all been written by now. Only an export to a named
    // file goes further.
    if (output.isEmpty()) return CommandLine::success;

    QString error;
    switch (OutputFile::write(output, pieces, &error)) {
    case OutputFile::Outcome::written:
        Console::out(CommandLine::tr("Activity report exported.") + u'\n');
        return CommandLine::success;
    // FILE led to standard output itself, where the confirmation printed in the case above would
    // become part of the CSV.
    case OutputFile::Outcome::standardOutput: // the CSV alone, as without --output
        return CommandLine::success;
    case OutputFile::Outcome::failed:
        break;
    }
    Console::err(CommandLine::tr("Couldn’t save the CSV. Choose a writable location and try again.") + u'\n' +
                 CommandLine::tr("Reason: %1").arg(error) + u'\n');
    return CommandLine::failure;
}

int tasks(const Invocation& call)
{
    const Instant now = SystemClock().now();
    const Calendar calendar = Calendar::current();
    // Both ranges come from the same now, so they belong together even if midnight passes while
    // the command runs.
    const DateInterval day = range(Period::day, now, calendar), week = range(Period::week, now, calendar);
    std::vector<TaskHours> hours;
    if (!answered(AppBus(call.qa).tasks(day, week, &hours))) {
        // A day or a week reaches no further than the hull of the two.
        const LedgerSnapshot snapshot(call.qa, false,
                                      DateInterval{std::min(day.start, week.start), std::max(day.end, week.end)});
        if (!readable(snapshot)) return CommandLine::failure;
        // AppBus::tasks fills the list row by row and may fail at a later one. Rows left from such
        // an answer would otherwise be listed twice.
        hours.clear();
        // A ledger without a list of recurring tasks is no error; the output is then made from an
        // empty list.
        if (const auto& list = snapshot.ledger().recurringTasks) {
            for (const RecurringTask& task : *list)
                hours.push_back({task.name, task.cadence, task.project, snapshot.currentHours(task, now, calendar)});
        }
    }
    Console::out(ReportCommand::tasks(hours));
    return CommandLine::success;
}

// The end of the last stretch this computer published, from its own manifest in the shared folder.
std::optional<Instant> ownLastStretch(const ComputerSettings& settings)
{
    // Every way of not knowing gives the same result: a manifest that cannot be read or decoded,
    // or one whose end is not above 0. The reason in error is not passed on, so the listing shows
    // no time for this computer and no problem either.
    QString error;
    const auto bytes =
        readSharedFile(settings.folder, settings.id, SharedFolder::manifestName, Manifest::sizeLimit, &error);
    if (!bytes) return std::nullopt;
    const auto manifest = Manifest::decode(*bytes);
    if (!manifest || manifest->lastEnd <= 0) return std::nullopt;
    return manifest->lastEnd;
}

// Handles three things by the first argument: share and name change the settings, and no argument
// lists the computers. The first two save, tell the running app and return; only the listing goes
// on to the format option and the output.
int computersCommand(const Invocation& call)
{
    const QString command = QStringLiteral("computers");
    ComputerSettings settings = ComputerSettings::load(call.qa);
    const QStringList& args = call.positionals;
    // value(0) gives an empty string when there is no argument, so the comparisons here need no
    // test of the size.
    if (call.parser->isSet(offOption) && args.value(0) != u"share")
        return usageError(command, CommandLine::tr("--off goes with share"));
    if (args.value(0) == u"share") {
        const bool off = call.parser->isSet(offOption);
        // Exactly one of --off and a folder must be given. "share" alone compares false with false
        // and "share --off FOLDER" true with true, so both are usage errors; "share FOLDER"
        // compares false with true and goes on.
        if (off == (args.size() == 2)) return usageError(command, CommandLine::tr("share takes a folder, or --off"));
        if (off) {
            // Only the folder is cleared. The id and the name stay in the settings, so sharing
            // again later continues under the same identity.
            settings.folder.clear();
            // Must come before tellApp, here and in the two branches below: the message says only
            // that something changed, so the new settings have to be stored by then.
            settings.save(call.qa);
            tellApp(call.qa);
            Console::out(CommandLine::tr("This computer no longer shares its time. Nothing was deleted.") + u'\n');
            return CommandLine::success;
        }
        const QFileInfo folder(args[1]);
        // A path that does not exist fails this test as well; no folder is created.
        if (!folder.isDir()) {
            Console::err(
                CommandLine::tr("%1 is not a folder. Choose a folder that your sync tool keeps in step.").arg(args[1]) +
                u'\n');
            return CommandLine::failure;
        }
        // Stored as an absolute path, because a relative one would mean another folder to a
        // process with another working directory, such as the app.
        settings.folder = folder.absoluteFilePath();
        settings.save(call.qa);
        tellApp(call.qa);
        Console::out(
            CommandLine::tr("This computer (%1) now shares its time through %2.").arg(settings.name, settings.folder) +
            u'\n');
        return CommandLine::success;
    }
    if (args.value(0) == u"name") {
        // A missing name and one of spaces alone both end up empty. A name with spaces inside must
        // be quoted in the shell, since run accepts no more than two arguments: name My Laptop
        // makes three.
        const QString name = args.value(1).trimmed();
        if (name.isEmpty()) return usageError(command, CommandLine::tr("name takes a name"));
        settings.name = name;
        settings.save(call.qa);
        tellApp(call.qa);
        Console::out(CommandLine::tr("This computer is now called %1.").arg(name) + u'\n');
        return CommandLine::success;
    }
    if (!args.isEmpty()) return usageError(command, CommandLine::tr("unknown argument '%1'").arg(args.first()));
    // Looked at for the listing alone; share and name print one sentence whatever --format says.
    const auto format = jsonFormat(command, *call.parser);
    if (const int* error = std::get_if<int>(&format)) return *error;

    // The running app knows best (the last good copies, whether this computer publishes); else the files.
    using Line = AppBus::ComputerLine;
    std::vector<Line> lines;
    if (!answered(AppBus(call.qa).computers(&lines))) {
        // This computer comes first, the order the app's answer also has. When it does not share
        // or has published nothing, its last stretch is 0, which is shown as "-" or null.
        lines = {{settings.name, settings.id, true, settings.sharing() ? ownLastStretch(settings).value_or(0) : 0,
                  QString()}};
        // The loop binds to a field of the temporary Peers, which keeps the whole temporary alive
        // until the loop ends. No window is given, so the records are read without a limit in
        // time.
        for (const auto& peer : readPeers(settings).computers)
            lines.push_back({peer->name, peer->id, false, peer->lastEnd, peer->problem});
    }
    if (std::get<bool>(format)) {
        JsonWriter out;
        out.raw("[");
        bool first = true;
        for (const Line& l : lines) {
            // The comma stands before every object but the first, so no comma is left over after
            // the last one. The fragments given to raw carry the syntax; names, ids and problems
            // go through string, which supplies their quotes.
            out.raw(first ? R"({"name":)" : R"(,{"name":)");
            first = false;
            out.string(l.name);
            out.raw(R"(,"id":)");
            out.string(l.id);
            out.raw(l.self ? R"(,"this":true,"lastStretch":)" : R"(,"this":false,"lastStretch":)");
            // 0 means that nothing was published. Written as a timestamp it would look like a real
            // moment, so it becomes null.
            if (l.lastStretch > 0) {
                QString at;
                appendUtcTimestamp(at, l.lastStretch);
                out.string(at);
            } else {
                out.raw("null");
            }
            out.raw(R"(,"problem":)");
            if (l.problem.isEmpty())
                out.raw("null");
            else
                out.string(l.problem);
            out.raw("}");
        }
        out.raw("]\n");
        Console::out(out.take());
        return CommandLine::success;
    }
    QString text = settings.sharing()
                       ? CommandLine::tr("Sharing through %1").arg(settings.folder) + u'\n'
                       : CommandLine::tr("Not sharing: 'horavel-cli computers share FOLDER' shares a folder.") + u'\n';
    // The header fixes five columns, and each row below must have the same five in the same order.
    // The first has no heading and holds the star that marks this computer.
    std::vector<std::vector<QString>> rows{{QString(), CommandLine::tr("NAME"), CommandLine::tr("ID"),
                                            CommandLine::tr("LAST STRETCH"), CommandLine::tr("PROBLEM")}};
    const Calendar calendar = Calendar::current();
    std::vector<Computer> shown;
    for (const Line& l : lines)
        shown.push_back({l.id, l.name, l.self});
    // May change the names in shown, so the table prints those instead of the ones in lines. Both
    // lists are read by the same index below, so their order must stay the same. The JSON output
    // above keeps the names as they came.
    nameApart(shown);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        // lastStretch counts seconds from a reference moment; the constant moves it to the Unix
        // epoch and the factor turns it into milliseconds. A sum of 1700000000.5 seconds becomes
        // 1700000000500, shown in the calendar's time zone to the minute.
        rows.push_back({l.self ? QStringLiteral("*") : QString(), shown[i].name, l.id,
                        l.lastStretch > 0
                            ? QDateTime::fromMSecsSinceEpoch(qint64((l.lastStretch + unixEpochToReference) * 1000),
                                                             calendar.timeZone())
                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                            : QStringLiteral("-"),
                        l.problem.isEmpty() ? QStringLiteral("-") : l.problem});
    }
    text += TextTable::render(rows, QString(), TextTable::LastColumn::left);
    Console::out(text);
    return CommandLine::success;
}

// Chooses by the name in the table. Whatever has no line of its own ends in tasks, so a new
// command needs a line here as well as an entry in commands.
int runCommand(const Command& command, const Invocation& call)
{
    if (command.name == u"computers") return computersCommand(call);
    if (command.name == u"status") return status(call);
    if (command.name == u"report") return report(call);
    if (command.name == u"export") return exportRows(call);
    // first() needs a non-empty list; run has already made sure that import has its one argument.
    if (command.name == u"import") return ImportCommand::run(call.qa, call.positionals.first());
    if (command.name == u"start") {
        // The app has two methods for this, one without arguments and one that takes the task, so
        // the presence of TASK decides which is called.
        if (call.positionals.isEmpty()) return control(QStringLiteral("Start"), {}, call.qa);
        return control(QStringLiteral("StartTask"), {call.positionals.first()}, call.qa);
    }
    if (command.name == u"stop") return control(QStringLiteral("Stop"), {}, call.qa);
    if (command.name == u"pause") return control(QStringLiteral("PauseOrResume"), {}, call.qa);
    if (command.name == u"toggle") return control(QStringLiteral("Toggle"), {}, call.qa);
    if (command.name == u"show") return control(QStringLiteral("ShowWorkspace"), {}, call.qa);
    return tasks(call);
}

} // namespace

// Reads the arguments in two parts: the few options before the command by hand, and everything
// after it with a parser made for that command. Help and usage errors are settled here, so
// runCommand gets only calls with a known command and an allowed number of arguments.
int CommandLine::run(const QStringList& arguments)
{
    // Only --qa, --help and --version may come before the command.
    bool qa = false, help = false, version = false;
    // Element 0 is the program's own name.
    qsizetype at = 1;
    for (; at < arguments.size(); ++at) {
        const QString& a = arguments[at];
        // The first word that does not begin with a dash is the command. A single "-" counts as
        // such a word and is then reported as an unknown command.
        if (!a.startsWith(u'-') || a == u"-") break;
        if (a == u"--qa")
            qa = true;
        else if (a == u"-h" || a == u"--help")
            help = true;
        else if (a == u"--version")
            version = true;
        else
            return usageError(QString(), tr("unknown option '%1' before the command").arg(a));
    }
    // There were only options. --version wins over --help when both are given.
    if (at == arguments.size()) {
        if (version) {
            Console::out(QStringLiteral("%1 %2\n").arg(program, QCoreApplication::applicationVersion()));
            return success;
        }
        if (!help) {
            // No command and no request for help is a usage error, so the text goes to standard
            // error and leaves standard output empty for a script that reads it.
            Console::err(generalHelp());
            return usage;
        }
        Console::out(generalHelp());
        return success;
    }

    QString name = arguments[at];
    QStringList rest = arguments.mid(at + 1);
    if (name == u"help") {
        if (rest.isEmpty()) {
            Console::out(generalHelp());
            return success;
        }
        // "help report" is turned into "report --help": the next word becomes the command and the
        // help flag is set. Anything after that word is refused, even an option.
        name = rest.takeFirst();
        help = true;
        if (!rest.isEmpty()) return usageError(QStringLiteral("help"), tr("one command at a time"));
    }
    const auto all = commands();
    const auto found = std::find_if(all.begin(), all.end(), [&](const Command& c) { return c.name == name; });
    if (found == all.end()) return usageError(QString(), tr("unknown command '%1'").arg(name));
    // Refers into all, which therefore has to stay alive until the command has returned.
    const Command& command = *found;

    // Knows only the options of this command, so "report --follow" is reported as an unknown
    // option. In turn a command may ask only for options added here; for any other Qt prints a
    // warning and treats it as not set.
    QCommandLineParser parser;
    parser.addOption(qaOption);
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    if (command.name == u"report" || command.name == u"export") {
        parser.addOption(periodOption);
        parser.addOption(dateOption);
        parser.addOption(computersOption);
    }
    if (command.name == u"report" || command.name == u"status" || command.name == u"computers")
        parser.addOption(formatOption);
    if (command.name == u"computers") parser.addOption(offOption);
    if (command.name == u"status") {
        parser.addOption(followOption);
        parser.addOption(waitOption);
    }
    if (command.name == u"export") parser.addOption(outputOption);
    // parse, unlike process, neither prints nor ends the program, so messages and exit statuses
    // stay in this function's hands. It takes the first element for the program's name and skips
    // it, which is why program is put in front of rest.
    if (!parser.parse(QStringList{program} + rest)) return usageError(command.name, parser.errorText());
    // Comes before the arguments are counted, so "import --help" works without a FILE. It comes
    // after parsing, so an unknown option is reported even next to --help.
    if (help || parser.isSet(QStringLiteral("help"))) {
        Console::out(commandHelp(command));
        return success;
    }

    // --qa has the same effect before and after the command.
    Invocation call{qa || parser.isSet(qaOption), &parser, parser.positionalArguments()};
    if (call.positionals.size() < command.positionals)
        return usageError(command.name, tr("missing %1").arg(command.usage));
    // start allows 0 + 1 arguments, so with "start Write Letters" there are two, and the one at
    // index 1, "Letters", is named as unexpected.
    if (call.positionals.size() > command.positionals + command.optionalPositionals)
        return usageError(command.name,
                          tr("unexpected argument '%1'")
                              .arg(call.positionals.value(command.positionals + command.optionalPositionals)));
    return runCommand(command, call);
}

} // namespace horavel
