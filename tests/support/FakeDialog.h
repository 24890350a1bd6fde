// Test helper: fake "zenity" and "kdialog" programs first on PATH, with a display, that record
// every argument they get and answer as the test says.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ScopedEnvironment.h"

namespace testenv {

class FakeDialog {
public:
    // `program` is "zenity" or "kdialog"; only that one is on PATH.
    explicit FakeDialog(const std::string& program)
        : pathVariable("PATH", bin.path()), display("DISPLAY", ":99"),
          logVariable("FAKE_DIALOG_LOG", bin.path() + "/calls"), answerVariable("FAKE_DIALOG_ANSWER", ""),
          statusVariable("FAKE_DIALOG_STATUS", "0"), questionVariable("FAKE_DIALOG_QUESTION_STATUS", "0") {
        const std::string script = bin.path() + "/" + program;
        std::ofstream(script) << "#!/bin/sh\n"
                                 "for a in \"$@\"; do printf '%s\\036' \"$a\"; done >> \"$FAKE_DIALOG_LOG\"\n"
                                 "printf '\\035' >> \"$FAKE_DIALOG_LOG\"\n"
                                 "for a in \"$@\"; do case \"$a\" in --question|--yesno) "
                                 "exit \"$FAKE_DIALOG_QUESTION_STATUS\";; esac; done\n"
                                 "printf '%s' \"$FAKE_DIALOG_ANSWER\"\n"
                                 "echo 'toolkit warning' >&2\n"
                                 "exit \"$FAKE_DIALOG_STATUS\"\n";
        ::chmod(script.c_str(), 0755);
        programPath = script;
    }

    // What the next dialogs print and the status they end with (0 OK or yes, 1 cancel or no).
    void answer(const std::string& text, int status = 0) {
        ::setenv("FAKE_DIALOG_ANSWER", text.c_str(), 1);
        ::setenv("FAKE_DIALOG_STATUS", std::to_string(status).c_str(), 1);
    }

    // The answer of the yes/no questions: 0 yes, 1 no.
    void answerQuestions(int status) { ::setenv("FAKE_DIALOG_QUESTION_STATUS", std::to_string(status).c_str(), 1); }

    // The arguments of every call so far (without the program), one list per call.
    std::vector<std::vector<std::string>> calls() const {
        std::ifstream in(bin.path() + "/calls", std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> args;
        std::string arg;
        for (char c : all.str()) {
            if (c == '\036') {
                args.push_back(arg);
                arg.clear();
            } else if (c == '\035') {
                out.push_back(args);
                args.clear();
            } else {
                arg += c;
            }
        }
        return out;
    }

    const std::string& path() const { return programPath; }

private:
    TempFolder bin;
    ScopedEnv pathVariable;
    ScopedEnv display;
    ScopedEnv logVariable;
    ScopedEnv answerVariable;
    ScopedEnv statusVariable;
    ScopedEnv questionVariable;
    std::string programPath;
};

}  // namespace testenv
