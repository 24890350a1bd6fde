// File and message dialogs through zenity or kdialog, started as child processes.
#include "core/FileDialog.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/ChildProcess.h"
#include "core/Logger.h"

namespace {

// A chosen path is one line, and no path is PATH_MAX bytes or longer (the system refuses it):
// an answer longer than that is not read further.
constexpr size_t kMaxAnswerBytes = PATH_MAX;
// A dialog's answer is in the pipe when it exits; a helper it started may hold the pipe open
// much longer (desktop portals and wrappers do), and is not waited for past this.
constexpr std::chrono::milliseconds kAnswerAfterExit{300};
// The artist may take a while to choose, but a dialog that has not answered by then is taken
// to be stuck: it is closed and the call fails.
constexpr std::chrono::minutes kDialogTimeLimit{10};
// Between TERM and KILL to a dialog that is closed.
constexpr std::chrono::milliseconds kCloseGrace{2000};

enum class Program { Zenity, KDialog };

struct DialogProgram {
    Program kind;
    std::string path;
};

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] != '\0';
}

std::optional<DialogProgram> findDialogProgram() {
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) return std::nullopt;
    std::string path = findProgram("zenity");
    if (!path.empty()) return DialogProgram{Program::Zenity, path};
    path = findProgram("kdialog");
    if (!path.empty()) return DialogProgram{Program::KDialog, path};
    return std::nullopt;
}

struct DialogRun {
    FileDialog::Outcome outcome = FileDialog::Outcome::Failed;
    std::string output;
};

// Runs the dialog and waits for the user. Exit status 0 is an answer (OK, yes, a path); 1 is
// cancel or no, for both programs; anything else is a failure. The dialog leads a process
// group of its own, so that closing it also closes whatever it started.
DialogRun runDialog(const std::vector<std::string>& argv) {
    Logger* log = Logger::getInstance();
    DialogRun run;
    ChildOptions options;
    options.ownProcessGroup = true;
    options.captureOutput = true;
    options.captureErrorOutput = false;
    std::optional<ChildProcess> child = ChildProcess::start(argv, options);
    if (!child) {
        log->logMessage(LogLevel::ERROR, "Dialog program could not be started: %s", argv[0].c_str());
        return run;
    }
    const ChildProcess::Collected collected =
        child->collectOutput(run.output, kMaxAnswerBytes, kAnswerAfterExit, kDialogTimeLimit);
    child->closeOutput();
    if (collected != ChildProcess::Collected::Exited) {
        child->terminateGroup(kCloseGrace);
        child->reap();
        if (collected == ChildProcess::Collected::TooLong)
            log->logMessage(LogLevel::ERROR, "Dialog program gave an answer longer than a path: %s", argv[0].c_str());
        else
            log->logMessage(LogLevel::ERROR, "Dialog program did not answer within %d minutes and was closed: %s",
                            static_cast<int>(kDialogTimeLimit.count()), argv[0].c_str());
        run.output.clear();
        return run;
    }
    const std::optional<int> waited = child->reap();
    if (!waited) return run;
    const int status = exitStatusOf(*waited);
    if (status == 0) run.outcome = FileDialog::Outcome::Chosen;
    else if (status == 1) run.outcome = FileDialog::Outcome::Cancelled;
    else log->logMessage(LogLevel::ERROR, "Dialog program ended with status %d", status);
    return run;
}

// The chosen path out of the dialog's answer: one line, a path and one line break (the path
// may itself hold blanks). False when the answer is anything else.
bool answerPath(std::string answer, std::string& path) {
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    if (answer.size() >= PATH_MAX || answer.find('\n') != std::string::npos ||
        answer.find('\0') != std::string::npos)
        return false;
    path = answer;
    return true;
}

// A message or question: zenity gets its switches and the text as plain text; kdialog, which
// reads texts as markup, gets the text escaped.
FileDialog::Outcome textDialog(std::initializer_list<const char*> zenitySwitches, const char* kdialogSwitch,
                               const std::string& title, const std::string& text) {
    const std::optional<DialogProgram> program = findDialogProgram();
    if (!program) return FileDialog::Outcome::Unavailable;
    std::vector<std::string> argv{program->path};
    if (program->kind == Program::Zenity) {
        argv.insert(argv.end(), zenitySwitches.begin(), zenitySwitches.end());
        argv.push_back("--title=" + title);
        argv.push_back("--text=" + text);
    } else {
        argv.push_back("--title");
        argv.push_back(title);
        argv.push_back(kdialogSwitch);
        argv.push_back(FileDialog::escapeMarkup(text));
    }
    return runDialog(argv).outcome;
}

FileDialog::FileChoice chooseFile(const FileDialog::FileRequest& request, bool save) {
    FileDialog::FileChoice choice;
    const std::optional<DialogProgram> program = findDialogProgram();
    if (!program) return choice;
    std::vector<std::string> argv{program->path};
    if (program->kind == Program::Zenity) {
        argv.push_back("--file-selection");
        if (save) argv.push_back("--save");
        argv.push_back("--title=" + request.title);
        argv.push_back("--filename=" + request.defaultPath);
        argv.push_back("--file-filter=" + request.description + " | " + request.pattern);
    } else {
        argv.push_back("--title");
        argv.push_back(request.title);
        argv.push_back(save ? "--getsavefilename" : "--getopenfilename");
        argv.push_back(request.defaultPath);
        argv.push_back(request.description);
    }
    const DialogRun run = runDialog(argv);
    choice.outcome = run.outcome;
    if (run.outcome != FileDialog::Outcome::Chosen) return choice;
    if (!answerPath(run.output, choice.path)) {
        Logger::getInstance()->logMessage(LogLevel::ERROR, "Dialog program gave an answer that is not one path: %s",
                                          program->path.c_str());
        choice.outcome = FileDialog::Outcome::Failed;
    } else if (choice.path.empty()) {
        choice.outcome = FileDialog::Outcome::Cancelled;
    } else if (choice.path[0] != '/') {
        // A relative answer would be read against the host's working folder, which is no
        // folder the artist chose.
        Logger::getInstance()->logMessage(LogLevel::ERROR,
                                          "Dialog program gave an answer that is not an absolute path: %s",
                                          program->path.c_str());
        choice.path.clear();
        choice.outcome = FileDialog::Outcome::Failed;
    }
    return choice;
}

}  // namespace

std::string FileDialog::escapeMarkup(const std::string& text) {
    std::string out = "<qt><p style=\"white-space:pre-wrap\">";
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '\n': out += "<br/>"; break;
        default: out += c; break;
        }
    }
    return out + "</p></qt>";
}

FileDialog::FileChoice FileDialog::saveFile(const FileRequest& request) { return chooseFile(request, true); }

FileDialog::FileChoice FileDialog::openFile(const FileRequest& request) { return chooseFile(request, false); }

FileDialog::Outcome FileDialog::showMessage(const std::string& title, const std::string& text, Icon icon) {
    const char* zenityKind = icon == Icon::Error ? "--error" : icon == Icon::Warning ? "--warning" : "--info";
    const char* kdialogKind = icon == Icon::Error ? "--error" : icon == Icon::Warning ? "--sorry" : "--msgbox";
    return textDialog({zenityKind, "--no-markup"}, kdialogKind, title, text);
}

FileDialog::Outcome FileDialog::askYesNo(const std::string& title, const std::string& text) {
    // kdialog has no way to make "No" the default button.
    return textDialog({"--question", "--no-markup", "--default-cancel"}, "--yesno", title, text);
}
