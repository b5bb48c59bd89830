/*
 * Turns the words of a command line into one command's run and an exit status. RunAdmindb builds a
 * CLI11 parser around a Session; Describe binds the global options to that Session and lets each
 * Setup function register its command. Parsing also runs the chosen command's callback, which
 * leaves its text and status in the Session, and only afterwards does Print write them out. A
 * parse that fails goes to UsageError, which works out a message from the original words and from
 * what the parser left over. Failures thrown by a command are caught in RunAdmindb and become a
 * message and a status.
 */
#include "app.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <new>
#include <sstream>

#include "cli_error.h"
#include "commands.h"
#include "console.h"
#include "presentation.h"

#ifndef ADMINDB_VERSION
#error "ADMINDB_VERSION comes from the build"
#endif

namespace cli {

namespace {

constexpr const char* kDescription =
    "admindb lists, changes and checks the administrator file \"admindb\" of a game server.\n"
    "\n"
    "ADMIN (for show, set and remove) is #N, the number \"admindb list\" shows (quote it in the\n"
    "shell: '#3'), or an exact, case-sensitive name.\n"
    "Text is UTF-8 on the terminal and stored in Windows-1252, one byte per character: names and\n"
    "passwords hold at most 20 characters, ids 24. A longer value, or a character Windows-1252\n"
    "cannot store, is refused, never cut. Passwords are read with --password-stdin (one line)\n"
    "and shown only when asked.\n";

constexpr const char* kFooter =
    "Examples:\n"
    "  admindb list\n"
    "  printf '%s\\n' \"$PW\" | admindb add alice --id STEAM_0:1:234 --grant kick,ban --password-stdin\n"
    "  admindb set '#3' --revoke all --grant mute\n"
    "  admindb export --format csv > admins.csv; admindb import admins.csv --dry-run\n"
    "\n"
    "A FILE to read (--file for list, show, check, export and diff; diff's OTHER_FILE; import's FILE)\n"
    "may be \"-\" for standard input, or a pipe.\n"
    "\n"
    "Exit status: 0 done; 1 failed (the file is unchanged); 2 the command line was not understood.\n"
    "Every change is written whole to a temporary file that then replaces the old one;\n"
    "changes wait their turn (--wait), and --repair keeps the damaged file beside the new one.\n"
    "The file each change replaces is kept in the history folder beside it: \"admindb undo\";\n"
    "who made each change, and why (--reason), is in its write log: \"admindb log\".\n"
    "Run \"admindb help COMMAND\" or \"admindb COMMAND --help\" for a command's options.";

// The options hold references into session, so it must outlive app. The formatter and the
// fallthrough setting come before the Setup calls because a CLI11 command copies both from its
// parent when it is made.
void Describe(CLI::App& app, Session& session)
{
    app.formatter(MakeHelpFormatter());
    app.set_version_flag("--version", std::string("admindb ") + ADMINDB_VERSION);
    // Exactly one command: none at all is a parse error, and once one is chosen a further command
    // name is read as an argument, as in "admindb help set".
    app.require_subcommand(1);
    // Lets a global option stand after the command too, as in "admindb list --file x": what the
    // command does not know is offered to admindb itself.
    app.fallthrough();
    app.get_formatter()->column_width(30);
    app.get_formatter()->label("SUBCOMMAND", "COMMAND");
    app.add_option("-f,--file", session.global.file, "The admin file to work on")
        ->type_name("PATH")
        ->capture_default_str();
    // Whole seconds in decimal: CLI11 alone would also take 0x10, and read 010 as 8.
    const CLI::Validator seconds(
        [](std::string& value) {
            // Leading zeros go first: "010" gives "10", and "000", which has no other digit, gives
            // "0".
            const std::size_t digits = value.find_first_not_of('0');
            const std::string number = digits == std::string::npos ? "0" : value.substr(digits);
            // The order of the tests matters: an empty value or a non-digit is refused before
            // std::stoi could throw on it, and more than four digits before it could overflow.
            // "3600" passes and "3601" does not.
            if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos ||
                number.size() > 4 || std::stoi(number) > 3600)
                return "give whole seconds from 0 to 3600, in decimal";
            // The option is attached with transform, so what is written back here is what gets
            // converted: the plain decimal, not the word as typed.
            value = number;
            return "";
        },
        "");
    app.add_option("--wait", session.global.waitSeconds,
                   "How long a change waits for another program writing the file\n(seconds, 0 to 3600)")
        ->type_name("SECONDS")
        ->transform(seconds)
        ->capture_default_str();
    app.add_option("--keep-versions", session.global.keepVersions,
                   "How many replaced files a change keeps in the history folder\n(\"off\" or 0: none; "
                   "default: $ADMINDB_HISTORY, else 50)")
        ->type_name("N")
        ->check([](const std::string& value) {
            return admin::HistorySetting::Parse(value) ? std::string()
                                                       : std::string("must be \"off\" or 0 to 100000");
        });
    app.add_flag("--repair", session.global.repair,
                 "Let add, set, remove and import write back a damaged file as it\nloads; the damaged file "
                 "is kept beside it (see check)");
    app.add_flag("-q,--quiet", session.global.quiet, "No warnings on standard error (errors still)");

    // The listed commands appear in the order they are made here, both in the help and in the
    // messages that name them.
    SetupList(app, session);
    SetupShow(app, session);
    SetupAdd(app, session);
    SetupSet(app, session);
    SetupRemove(app, session);
    SetupCheck(app, session);
    SetupExport(app, session);
    SetupImport(app, session);
    SetupDiff(app, session);
    SetupHistory(app, session);
    SetupLog(app, session);
    SetupRestore(app, session);
    SetupHelp(app, session);
    SetupCompletion(app, session);
    SetupManual(app, session);
    // Set last: a command made afterwards would take it over as its own.
    app.footer(kFooter);
}

// How far apart two short words are: the edits (a letter added, taken away, changed or two swapped)
// that make one the other.
std::size_t EditDistance(const std::string& a, const std::string& b)
{
    // d[i][j] is the distance between the first i letters of a and the first j of b; the extra row
    // and column stand for the empty beginning.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The cheapest of dropping a letter of a, adding a letter of b, or pairing the two;
            // the comparison adds 0 for equal letters and 1 for different ones.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Two neighbours swapped cost one edit, not two: "--wiat" is 1 away from "--wait". The
            // tests on i and j keep the indices two back inside the table.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The option meant by a misspelt one: the nearest long option of the command or of admindb, or one
// that it begins ("--keep" for --keep-unlisted). Empty when none is near.
std::string NearestOption(const CLI::App& app, const CLI::App* command, const std::string& word)
{
    // Only a word shaped like a long option is compared. The upper length also bounds the table
    // that EditDistance builds for each candidate.
    if (word.size() < 3 || word.size() > 40 || word.compare(0, 2, "--") != 0)
        return {};
    std::string nearest;
    // The comparison below is strict: "--wiat" has 6 bytes, so best starts at 3, and a candidate 1
    // or 2 edits away counts while one 3 away does not.
    std::size_t best = word.size() / 3 + 1; // more edits than that make another word
    // The command's own options are tried first and a later candidate must be strictly nearer, so
    // on a tie the command wins over admindb. The command is null when none was chosen.
    for (const CLI::App* scope : {command, &app}) {
        if (!scope)
            continue;
        for (const CLI::Option* option : scope->get_options()) {
            for (const std::string& name : option->get_lnames()) {
                const std::string candidate = "--" + name;
                // A shortened name counts as one edit however much is missing: "--keep" is 9
                // letters short of "--keep-unlisted", far over its limit by plain distance.
                const std::size_t distance =
                    candidate.rfind(word, 0) == 0 ? 1 : EditDistance(word, candidate);
                if (distance < best) {
                    best = distance;
                    nearest = candidate;
                }
            }
        }
    }
    return nearest;
}

// With no command chosen, or when the lookup throws, the answer is no.
bool HasOption(const CLI::App* command, const std::string& name)
{
    try {
        return command && command->get_option_no_throw(name) != nullptr;
    } catch (const CLI::Error&) {
        return false;
    }
}

// An option that is not one: named with its nearest real one. What follows it is never repeated:
// it may be a value, even a password ("--password hunter3").
std::string UnknownOption(const CLI::App& app, const CLI::App* command, const std::string& word)
{
    // Cut at the first "=", so that "--password=hunter3" is named as "--password", without its
    // value. A word with no "=" stays whole.
    const std::string name = word.substr(0, word.find('='));
    if (name == "--password" && HasOption(command, "--password-stdin"))
        return "there is no --password: a password is read from standard input, never from the command "
               "line where others can see it; give --password-stdin and type it, or pipe it in";
    const std::string nearest = NearestOption(app, command, name);
    return "unknown option " + Quoted(name) + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
}

// "--grant kick ban": each --grant takes one list, so "ban" is left over as an argument. Empty when
// that is not what happened.
std::string SpacedPermissions(const std::vector<std::string>& args, const std::vector<std::string>& stray)
{
    // With no word left over, the spaces took nothing apart and the parse failed for another
    // reason.
    if (stray.empty())
        return {};
    // True when AddPermissions finds no problem with any comma-separated piece. The last piece has
    // no comma after it, so it is tested on the way out.
    const auto isPermission = [](const std::string& list) {
        Permissions unused{};
        std::size_t start = 0;
        for (std::size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
            if (!AddPermissions(list.substr(start, comma - start), unused).empty())
                return false;
        }
        return AddPermissions(list.substr(start), unused).empty();
    };
    // The names after the list may have been taken for the command's argument instead, leaving the
    // argument itself over: "add --grant kick ban carol".
    for (std::size_t i = 0; i + 2 < args.size(); ++i) {
        if (args[i] != "--grant" && args[i] != "--revoke")
            continue;
        // Gathers the words after the list for as long as they are permissions: "--grant kick ban
        // carol" gives "kick,ban" and stops at carol, with k at i + 3.
        std::string joined = args[i + 1];
        std::size_t k = i + 2;
        for (; k < args.size() && isPermission(args[k]); ++k)
            joined += "," + args[k];
        // At least one more word must have been gathered, and the list itself must be valid;
        // otherwise the search goes on to the next --grant or --revoke.
        if (k > i + 2 && isPermission(args[i + 1]))
            return args[i] + " takes one list of permissions: join them with commas, " + args[i] + " " +
                   joined;
    }
    return {};
}

std::string Quoteds(const std::vector<std::string>& args)
{
    std::string out;
    for (const std::string& arg : args)
        out += (out.empty() ? "" : " ") + Quoted(arg);
    return out;
}

// What was not understood, in the user's words (CLI11's own messages list stray arguments in
// reverse and repeat them whole).
std::string ParseProblem(const CLI::App& app, const CLI::ParseError& e, const std::vector<std::string>& args)
{
    // The causes are tried from the most particular to the most general: an unknown option, an
    // unknown command, a spaced permission list, stray arguments, and last the library's own text.
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const CLI::App* command = chosen.empty() ? nullptr : chosen.front();
    std::vector<std::string> stray = app.remaining(true);
    // The separator is no argument; left in, it could be reported as a stray word itself.
    stray.erase(std::remove(stray.begin(), stray.end(), "--"), stray.end());
    // After "--" every word is an argument, however it starts.
    const auto dashes = std::find(args.begin(), args.end(), "--");
    // An option here is a left-over word that starts with "-", is longer than "-" alone and was
    // typed before any "--". The inner search returns dashes when the word does not occur before
    // it.
    const auto option = std::find_if(stray.begin(), stray.end(), [&](const std::string& word) {
        return word.size() > 1 && word[0] == '-' && std::find(args.begin(), dashes, word) != dashes;
    });
    if (option != stray.end())
        return UnknownOption(app, command, *option);
    if (!command && !stray.empty())
        return "unknown command " + Quoted(stray.front()) + "; the commands are " + CommandNames(app);
    if (const std::string spaced = SpacedPermissions(args, stray); !spaced.empty())
        return spaced;
    // Only an ExtrasError is about the words left over. Another error may have stray words beside
    // it, but then the library's explanation is the one to give.
    if (dynamic_cast<const CLI::ExtrasError*>(&e) && !stray.empty())
        return (stray.size() == 1 ? "unexpected argument " : "unexpected arguments ") + Quoteds(stray);
    return MessageLine(e.what());
}

// A word as the shell reads it back: in single quotes unless it is plain.
std::string ShellWord(const std::string& word)
{
    // Anything outside this list, a space or a byte beyond ASCII included, puts the word in
    // quotes. So does an empty word, which would vanish from the command line without them.
    constexpr const char* plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789@%+=:,./_-";
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos)
        return word;
    std::string out = "'";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (const char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// An argument that starts with "-" (clan names often do: "-=Sniper=-") reads as an option, so the
// command misses it. After "--" it is an argument: the message says so, with the command line
// rewritten that way. Empty when that is not what happened.
std::string DashedArgumentProblem(const CLI::App& app, const std::vector<std::string>& args)
{
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    if (chosen.empty())
        return "";
    // The first required positional argument that got no value. Without one, the dashed word has
    // no place it could have been meant for, and the general messages apply.
    const CLI::Option* missing = nullptr;
    for (const CLI::Option* option : chosen.front()->get_options()) {
        if (!missing && option->get_positional() && option->get_required() && option->count() == 0)
            missing = option;
    }
    // A long option's name misspelt stays an unknown option.
    const auto dashed = [](const std::string& word) {
        // "-=Sniper=-", "-x-" and "--=x" count as dashed; "-", "--" and "--grnat" do not. The cast
        // is needed because std::isalpha is undefined for a negative char, which a UTF-8 byte can
        // be.
        return word.size() > 1 && word[0] == '-' &&
               !(word[1] == '-' && (word.size() == 2 || std::isalpha(static_cast<unsigned char>(word[2]))));
    };
    const std::vector<std::string> stray = app.remaining(true);
    const auto word = std::find_if(stray.begin(), stray.end(), dashed);
    if (!missing || word == stray.end())
        return "";

    std::string rewritten = "admindb";
    bool skipped = false;
    // Leaves out the first occurrence of the word, which goes to the end after "--": "admindb show
    // -=Sniper=-" becomes "admindb show -- -=Sniper=-". A second equal word keeps its place.
    for (const std::string& arg : args) {
        if (!skipped && arg == *word) {
            skipped = true;
            continue;
        }
        rewritten += " " + ShellWord(Visible(arg));
    }
    rewritten += " -- " + ShellWord(Visible(*word));
    if (rewritten.size() > 128) // a long command line is shown in short
        rewritten = "admindb " + chosen.front()->get_name() + " [OPTIONS] -- " + ShellWord(Visible(*word));
    return Quoted(*word) + " reads as an option; to give it as " + missing->get_name(true) +
           ", put it after \"--\": " + rewritten;
}

int UsageError(CLI::App& app, const CLI::ParseError& e, const std::vector<std::string>& args)
{
    // CLI11 throws for --help and --version as well, with exit code 0, so these are no mistakes
    // and go to standard output.
    if (e.get_exit_code() == 0) { // --help, --version
        std::ostringstream out;
        // Both of the library's streams are the one buffer, so that the text leaves through
        // console::Write in a single piece.
        const int status = app.exit(e, out, out);
        console::Write(console::Stream::Out, out.str());
        return status;
    }
    // Comes before ParseProblem, which would call the same word an unknown option.
    if (const std::string problem = DashedArgumentProblem(app, args); !problem.empty()) {
        PrintError(problem);
        return 2;
    }
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string help =
        chosen.empty() ? "admindb --help" : "admindb " + chosen.front()->get_name() + " --help";
    PrintError(ParseProblem(app, e, args) + " (see \"" + help + "\")");
    return 2;
}

// A failed write gives status 1 whatever the command returned, so that a script does not take
// cut-off output for a whole one.
int Print(const Session& session)
{
    if (!console::Write(console::Stream::Out, session.out)) {
        PrintError("cannot write to standard output");
        return 1;
    }
    return session.status;
}

} // namespace

void SetupHelp(CLI::App& app, Session& session)
{
    // Shared with the callback, which runs after this function has returned, when a plain local
    // string would be gone. It stays empty when no COMMAND is given, and then admindb as a whole
    // is described.
    auto command = std::make_shared<std::string>();
    CLI::App* help = AddCommand(app, "help", "Describe admindb, or one command and its options");
    help->add_option("COMMAND", *command, "The command to describe")->type_name("");
    help->footer("Example:\n  admindb help set");
    help->callback([&app, &session, command] {
        if (command->empty()) {
            session.out = app.get_formatter()->make_help(&app, "admindb", CLI::AppFormatMode::Normal);
            return;
        }
        const CLI::App* described = nullptr;
        // Only listed commands are searched, so a hidden one is reported as unknown.
        for (const CLI::App* sub : ListedCommands(app))
            described = sub->get_name() == *command ? sub : described;
        // A UsageFailure is no CLI::ParseError: it passes the inner handler in RunAdmindb and ends
        // in status 2 there.
        if (!described)
            throw UsageFailure("help: unknown command " + Quoted(*command) + "; the commands are " +
                               CommandNames(app));
        session.out = described->help("admindb");
    });
}

int RunAdmindb(const std::vector<std::string>& args)
{
    // The handlers go from the particular to the general: UsageFailure, CommandFailure and
    // std::bad_alloc all derive from std::exception, so its handler must stand after theirs. The
    // last one takes whatever is thrown that is not a std::exception.
    try {
        // Declared before app and therefore destroyed after it, since app's options and callbacks
        // refer to it.
        Session session;
        CLI::App app{kDescription, "admindb"};
        Describe(app, session);
        try {
            app.parse(std::vector<std::string>(args.rbegin(), args.rend())); // CLI11 takes them last first
        } catch (const CLI::ParseError& e) {
            return UsageError(app, e, args);
        }
        return Print(session);
    } catch (const UsageFailure& e) {
        PrintError(e.what());
        return 2;
    } catch (const CommandFailure& e) {
        PrintError(e.what());
        return 1;
    } catch (const std::bad_alloc&) {
        PrintError("out of memory; nothing was written");
        return 1;
    } catch (const std::exception& e) {
        PrintError(std::string("unexpected error: ") + e.what() + "; nothing was written");
        return 1;
    } catch (...) {
        PrintError("unexpected error; nothing was written");
        return 1;
    }
}

} // namespace cli
