// Native file and message dialogs, run as a desktop dialog program (zenity, else kdialog).
#pragma once

#include <string>

// There is no dialog library in the plug-in: the dialogs are separate programs, started with
// an argument vector through the shared child-process module and waited for. Every call
// blocks the calling thread until the user answers, for ten minutes at most: a dialog that
// has not answered by then is closed and the call fails.
class FileDialog {
public:
    enum class Outcome {
        Chosen,       // a path was chosen, the message was shown, or the answer was yes
        Cancelled,    // the user cancelled or answered no
        Unavailable,  // no display or no dialog program: nothing was started
        Failed,       // the program could not be started, ended abnormally, gave an answer that is
                      // not one absolute path, or did not answer in time
    };

    struct FileRequest {
        std::string title;
        std::string defaultPath;  // a folder ending in '/' opens the dialog there
        std::string pattern;      // one file pattern, such as "*.xml"
        std::string description;  // such as "Preset files (*.xml)"
    };

    struct FileChoice {
        Outcome outcome = Outcome::Unavailable;
        std::string path;  // set when chosen
    };

    enum class Icon { Info, Warning, Error };

    static FileChoice saveFile(const FileRequest& request);
    static FileChoice openFile(const FileRequest& request);
    // A message with one OK button; the text is shown exactly as written.
    static Outcome showMessage(const std::string& title, const std::string& text, Icon icon);
    // A yes/no question whose default answer is no; Chosen means yes.
    static Outcome askYesNo(const std::string& title, const std::string& text);

    // The text logged when no dialog can be shown.
    static constexpr const char* kNoDialogAvailable = "no dialog available";

    // kdialog shows its texts as rich text: the text escaped so that markup characters,
    // line breaks and runs of blanks show as written.
    static std::string escapeMarkup(const std::string& text);
};
