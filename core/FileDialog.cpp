// File and message dialogs through zenity or kdialog, started as child processes.
#include "core/FileDialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/ChildProcess.h"
#include "core/Logger.h"

namespace {

// A chosen path is one line; anything longer than this is not an answer we can use.
constexpr size_t kMaxAnswerBytes = 64 * 1024;

enum class Program { Zenity, KDialog };

struct DialogProgram {
    Program kind;
    std::string path;
};

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] != '\0';
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's full path on PATH, or empty. Looked up here, not by the spawn, so that a
// missing program is known before anything is started.
std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::string();
    std::string folders = path;
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // An empty or relative entry would make the answer depend on the host's working folder.
        if (!folder.empty() && folder[0] == '/') {
            const std::string candidate = folder + "/" + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

std::optional<DialogProgram> findDialogProgram() {
    if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) return std::nullopt;
    std::string path = findOnPath("zenity");
    if (!path.empty()) return DialogProgram{Program::Zenity, path};
    path = findOnPath("kdialog");
    if (!path.empty()) return DialogProgram{Program::KDialog, path};
    return std::nullopt;
}

struct DialogRun {
    FileDialog::Outcome outcome = FileDialog::Outcome::Failed;
    std::string output;
};

// Runs the dialog and waits for the user. Exit status 0 is an answer (OK, yes, a path); 1 is
// cancel or no, for both programs; anything else is a failure.
DialogRun runDialog(const std::vector<std::string>& argv) {
    DialogRun run;
    ChildOptions options;
    options.searchPath = false;
    options.captureOutput = true;
    options.captureErrorOutput = false;
    std::optional<ChildProcess> child = ChildProcess::start(argv, options);
    if (!child) {
        Logger::getInstance()->logMessage(LogLevel::ERROR, "Dialog program could not be started: %s",
                                          argv[0].c_str());
        return run;
    }
    run.output = child->readAllOutput(kMaxAnswerBytes);
    const std::optional<int> status = waitForExit(child->pid());
    child->release();
    if (!status) return run;
    if (*status == 0) run.outcome = FileDialog::Outcome::Chosen;
    else if (*status == 1) run.outcome = FileDialog::Outcome::Cancelled;
    else Logger::getInstance()->logMessage(LogLevel::ERROR, "Dialog program ended with status %d", *status);
    return run;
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
    DialogRun run = runDialog(argv);
    choice.outcome = run.outcome;
    if (run.outcome == FileDialog::Outcome::Chosen) {
        // The answer is the path and one line break; a path may itself hold blanks.
        if (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
        if (run.output.empty()) choice.outcome = FileDialog::Outcome::Cancelled;
        choice.path = run.output;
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
