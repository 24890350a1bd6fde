// Preset folders and files: where they live, listing, reading, the safe write and deletion.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "core/Logger.h"
#include "presets/PresetManager.h"

namespace {

constexpr char kPresetSuffix[] = ".xml";
// Preset files hold a few hundred parameters of short text; anything far larger is not one.
constexpr off_t kMaxPresetFileBytes = 4 * 1024 * 1024;
constexpr size_t kMaxPresetNameBytes = 250;

std::atomic<PresetManager::WriteFault> injectedFault{PresetManager::WriteFault::None};

// The account's home folder as a test gives it, in place of the password entry's.
std::mutex accountHomeMutex;
bool accountHomeInjected = false;
std::string injectedAccountHome;

// A descriptor owner: closes on every return path.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }
    // Closes now and tells whether the close succeeded (a late write error shows here).
    bool close() {
        const int f = fd;
        fd = -1;
        return f < 0 || ::close(f) == 0;
    }

private:
    int fd;
};

std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The mode a newly created file would get: 0666 less the process's umask. The umask is read
// from /proc, because setting it to read it would race other threads creating files.
mode_t newFileMode() {
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 6, "Umask:") == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
            break;
        }
    }
    return 0666 & ~mask;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the text to a new temporary file beside `path` and renames it onto `path`; on any
// failure the temporary file is removed and whatever stood at `path` stays untouched.
bool replaceFileContents(const std::string& path, const std::string& text) {
    Logger* log = Logger::getInstance();
    const PresetManager::WriteFault fault = injectedFault.load();
    // A short template: the preset's own name may already be near the file-name limit.
    std::string temporary = folderOf(path) + "/.qpXXXXXX";
    FileDescriptor fd(fault == PresetManager::WriteFault::TemporaryFile ? -1 : ::mkstemp(&temporary[0]));
    if (fd.get() < 0) {
        log->logMessage(LogLevel::ERROR, "Cannot create a temporary preset file in %s: %s", folderOf(path).c_str(),
                        std::strerror(fault == PresetManager::WriteFault::None ? errno : EIO));
        return false;
    }
    const char* step = nullptr;
    if (::fchmod(fd.get(), newFileMode()) != 0) {
        step = "set the mode of";
    } else if (!writeAll(fd.get(), text)) {
        step = "write";
    } else if (::fsync(fd.get()) != 0) {
        step = "sync";
    } else if (!fd.close()) {
        step = "close";
    } else if (fault == PresetManager::WriteFault::Rename || ::rename(temporary.c_str(), path.c_str()) != 0) {
        step = "rename";
    }
    if (step) {
        const int error = fault == PresetManager::WriteFault::None ? errno : EIO;
        ::unlink(temporary.c_str());
        log->logMessage(LogLevel::ERROR, "Cannot %s the temporary preset file for %s: %s", step, path.c_str(),
                        std::strerror(error));
        return false;
    }
    return true;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The home folder of the user's password entry; empty when the account names none.
std::string accountHomeFolder() {
    {
        std::lock_guard<std::mutex> lock(accountHomeMutex);
        if (accountHomeInjected) return injectedAccountHome;
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size)]);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.get(), static_cast<size_t>(size), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return std::string();
}

// The home folder when it is known as an absolute path: HOME, else the account's. A relative
// one would put presets wherever the host happens to run.
std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    const std::string account = accountHomeFolder();
    return !account.empty() && account[0] == '/' ? account : std::string();
}

}  // namespace

bool PresetManager::savePreset(const std::string& path, const std::string& effectName, const std::string& version,
                               const std::map<std::string, ParameterValue>& values,
                               const XMLEffectDefinition& definition) {
    Logger* log = Logger::getInstance();
    // Only '/' separates folders here; a backslash is an ordinary character of a name.
    const size_t separator = path.find_last_of('/');
    if (separator != std::string::npos) {
        const std::string folder = path.substr(0, separator);
        if (!createDirectoryRecursive(folder) || !isDirectory(folder)) {
            log->logMessage(LogLevel::ERROR, "Failed to create preset directory: %s", folder.c_str());
            return false;
        }
    }
    if (!replaceFileContents(path, presetDocumentText(effectName, version, values, definition))) {
        log->logMessage(LogLevel::ERROR, "Failed to save preset: %s", path.c_str());
        return false;
    }
    log->logMessage(LogLevel::INFO, "Preset saved: %s", path.c_str());
    return true;
}

std::map<std::string, ParameterValue> PresetManager::loadPreset(const std::string& path, std::string& effectName,
                                                                std::string& version, PresetLoadStatus* status) {
    Logger* log = Logger::getInstance();
    effectName.clear();
    version.clear();
    std::string text;
    bool readable = false;
    {
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat st {};
        if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPresetFileBytes) {
            text.resize(static_cast<size_t>(st.st_size));
            size_t done = 0;
            readable = true;
            while (done < text.size()) {
                const ssize_t n = ::read(fd.get(), &text[done], text.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) readable = false;
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            // A file that shrank while it was read is taken as far as it goes.
            text.resize(done);
        }
    }
    if (!readable) {
        log->logMessage(LogLevel::ERROR, "Failed to load preset file: %s", path.c_str());
        if (status) *status = LoadUnreadable;
        return {};
    }
    std::map<std::string, ParameterValue> values = loadPresetFromString(text, effectName, version, status);
    log->logMessage(LogLevel::INFO, "Preset loaded: %s (%zu parameters)", path.c_str(), values.size());
    return values;
}

std::string PresetManager::getUserPresetDirectory(const std::string& persistentName) {
    const std::string home = homeFolder();
    if (home.empty()) return std::string();
    return home + "/.config/" + "tessaryvfx" + "/presets/" + persistentName;
}

const char* PresetManager::noUserPresetDirectoryReason() {
    return "No user preset folder: HOME is not an absolute folder and the user account names no home folder.";
}

std::string PresetManager::getFactoryPresetDirectory(const std::string& bundleName) {
    return "/usr/OFX/Plugins/" + bundleName + ".ofx.bundle/Contents/Resources/presets";
}

std::string PresetManager::factoryPresetDirectoryFor(const std::string& pluginFilePath, const std::string& bundleName) {
    static const std::string kBundleSuffix = ".ofx.bundle";
    size_t end = 0;
    while ((end = pluginFilePath.find(kBundleSuffix, end)) != std::string::npos) {
        end += kBundleSuffix.size();
        // Only a whole component: "x.ofx.bundle" followed by the end or a separator.
        if (end == pluginFilePath.size() || pluginFilePath[end] == '/') {
            return pluginFilePath.substr(0, end) + "/Contents/Resources/presets";
        }
    }
    return getFactoryPresetDirectory(bundleName);
}

bool PresetManager::ensureDirectoryExists(const std::string& path) { return createDirectoryRecursive(path); }

bool PresetManager::createDirectoryRecursive(const std::string& path) {
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '/' || i + 1 == path.size()) ::mkdir(path.substr(0, i + 1).c_str(), 0755);
    }
    return fileExists(path);
}

bool PresetManager::isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PresetManager::fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<std::string> PresetManager::listDirectory(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::vector<std::string> PresetManager::listPresetNames(const std::string& folder) {
    std::vector<std::string> names;
    if (folder.empty()) return names;
    for (const std::string& entry : listDirectory(folder)) {
        if (!endsWith(entry, kPresetSuffix)) continue;
        const std::string name = entry.substr(0, entry.size() - 4);
        if (!presetNameProblem(name).empty() || !isRegularFile(folder + "/" + entry)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string PresetManager::presetNameProblem(const std::string& name) {
    if (name.empty()) return "The preset name is empty.";
    if (name.find_first_of("/\\") != std::string::npos) return "A preset name cannot contain '/' or '\\'.";
    if (name == "." || name == "..") return "A preset name cannot be '.' or '..'.";
    if (name[0] == '.') return "A preset name cannot start with '.'.";
    // Blanks alone would make an entry of the dropdown that shows nothing.
    if (name.find_first_not_of(' ') == std::string::npos) return "A preset name cannot be only blanks.";
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) return "A preset name cannot contain control characters.";
    }
    if (name.size() > kMaxPresetNameBytes) return "A preset name cannot be longer than 250 bytes.";
    return std::string();
}

bool PresetManager::deletePreset(const std::string& folder, const std::string& name) {
    Logger* log = Logger::getInstance();
    const std::string path = folder + "/" + name + kPresetSuffix;
    const std::vector<std::string> listed = listPresetNames(folder);
    struct stat st {};
    // Only a preset listed right now, and only the entry that lists it: a regular file, or a
    // link to one, which is removed itself (its target stays). Never a folder or whatever a
    // crafted name might reach.
    if (std::find(listed.begin(), listed.end(), name) == listed.end() || ::lstat(path.c_str(), &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) || ::unlink(path.c_str()) != 0) {
        log->logMessage(LogLevel::ERROR, "Failed to delete preset: %s", path.c_str());
        return false;
    }
    return true;
}

void PresetManager::injectWriteFault(WriteFault fault) { injectedFault.store(fault); }

void PresetManager::injectAccountHome(const std::string& folder) {
    std::lock_guard<std::mutex> lock(accountHomeMutex);
    accountHomeInjected = true;
    injectedAccountHome = folder;
}

void PresetManager::restoreAccountHome() {
    std::lock_guard<std::mutex> lock(accountHomeMutex);
    accountHomeInjected = false;
    injectedAccountHome.clear();
}
