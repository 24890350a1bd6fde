// Page addresses, the site check, and the browser launcher run through a stand-in "xdg-open".
#include "effect/URLOpener.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/effect/LogCapture.h"

namespace {

namespace fs = std::filesystem;

const std::string kBase = QUORVEL_SITE_URL;

TEST(BuildActionURL, FormsTheHelpAndToolPages) {
    const URLSettings settings{"https://docs.test", "quorvel", "2.5"};
    EXPECT_EQ(buildActionURL("help", settings, 1700000000),
              "https://docs.test/docs/quorvel?product=quorvel&version=2.5&timestamp=1700000000");
    EXPECT_EQ(buildActionURL("audio", settings, 1700000001),
              "https://docs.test/audio?product=quorvel&version=2.5&timestamp=1700000001");
    EXPECT_EQ(buildActionURL("tutorials", settings, 1700000000), "");
}

TEST(BuildActionURL, UsesTheConfiguredSiteAndTheCurrentTime) {
    const long long before = static_cast<long long>(std::time(nullptr));
    const std::string url = buildActionURL("help", defaultURLSettings());
    const long long after = static_cast<long long>(std::time(nullptr));

    const std::string head = kBase + "/docs/quorvel?product=quorvel&version=";
    ASSERT_EQ(url.compare(0, head.size(), head), 0) << url;
    const std::string::size_type stamp = url.rfind("&timestamp=");
    ASSERT_NE(stamp, std::string::npos) << url;
    const long long seconds = std::stoll(url.substr(stamp + 11));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    // The page address it builds passes the site check it is opened through.
    EXPECT_TRUE(URLOpener::isAllowedURL(url));
}

// Rows are the text that follows the configured site address.
struct BoundaryCase {
    const char* afterBase;
    bool allowed;
};

const BoundaryCase kBoundaries[] = {
    {"", true},
    {"/", true},
    {"/docs/quorvel?product=quorvel&version=1.0&timestamp=1", true},
    {"?product=quorvel", true},
    {"#top", true},
    {".evil.net/docs", false},   // a longer host name that starts the same way
    {"evil", false},
    {"@evil.net/", false},        // user-info form: the browser would go to evil.net
    {":8443/docs", false},        // another port is another site
    {"/docs page", false},        // white space
    {"/docs\nforged log line", false},
    {"/docs\tx", false},
    {"/docs\x7f", false},
};

TEST(URLOpenerCheck, SiteAddressMustEndAtABoundary) {
    for (const BoundaryCase& c : kBoundaries) {
        const std::string url = kBase + c.afterBase;
        SCOPED_TRACE(url);
        EXPECT_EQ(URLOpener::isAllowedURL(url), c.allowed);
    }
}

TEST(URLOpenerCheck, OtherSitesAreRefusedWithALogLine) {
    testlog::LogCapture log("insta_url_check");
    const std::string other = "https://elsewhere.example.net/" + kBase;
    const std::string wrapped = " " + kBase + "/";
    EXPECT_FALSE(URLOpener::isAllowedURL(other));
    EXPECT_FALSE(URLOpener::isAllowedURL(wrapped));
    EXPECT_FALSE(URLOpener::isAllowedURL(""));
    const std::vector<std::string> errors = log.errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "[ERROR] URL does not match configured base URL: " + other);
}

TEST(URLOpenerCheck, ControlCharactersNeverReachTheLogRaw) {
    testlog::LogCapture log("insta_url_ctrl");
    EXPECT_FALSE(URLOpener::isAllowedURL(kBase + "/a\n[ERROR] forged"));
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("/a\\x0a[ERROR] forged"), std::string::npos) << lines[0];
}

// A temporary folder placed first on PATH with an "xdg-open" script of the test's making.
class FakeLauncher {
public:
    FakeLauncher() {
        char pattern[] = "/tmp/quorvel_urlopener_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made) folder = made;
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
    }
    ~FakeLauncher() {
        ::setenv("PATH", savedPath.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    bool ready() const { return !folder.empty(); }
    std::string file(const std::string& name) const { return folder + "/" + name; }

    // Writes the script body and puts the folder first on PATH (the rest stays, for
    // "sleep" and the like).
    void install(const std::string& body) {
        const std::string script = file("xdg-open");
        std::ofstream(script) << "#!/bin/sh\n" << body;
        ::chmod(script.c_str(), 0700);
        ::setenv("PATH", (folder + ":" + savedPath).c_str(), 1);
    }

    // PATH holds only the (empty) folder: no launcher anywhere.
    void hideEverything() { ::setenv("PATH", folder.c_str(), 1); }

    // Records its pid, its arguments one per line, and whether descriptor `fd` is open in it.
    void installRecorder(int fd, int exitCode) {
        install("{\n"
                "  echo \"$#\"\n"
                "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                "  if [ -e /proc/$$/fd/" + std::to_string(fd) + " ]; then echo inherited; else echo closed; fi\n"
                "} > '" + file("record") + "'\n"
                "exit " + std::to_string(exitCode) + "\n");
    }

    std::vector<std::string> recordLines() const {
        std::vector<std::string> lines;
        std::ifstream in(file("record"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    std::string folder;
    std::string savedPath;
};

// How many descriptors this process has open.
size_t openDescriptors() {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A descriptor of the kind hosts leave open: no close-on-exec.
class InheritableDescriptor {
public:
    InheritableDescriptor() : fd(::open("/dev/null", O_RDONLY)) {}
    ~InheritableDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    int get() const { return fd; }

private:
    int fd;
};

TEST(URLOpenerLaunch, AddressArrivesAsOneUnchangedArgument) {
    FakeLauncher launcher;
    ASSERT_TRUE(launcher.ready());
    InheritableDescriptor hostFile;
    ASSERT_GE(hostFile.get(), 3);
    launcher.installRecorder(hostFile.get(), 0);

    // Everything a shell would act on: quotes, ';', '|', '&', '$(...)' and back-quotes.
    const std::string url = kBase + "/docs/quorvel?q='a\"b';touch${IFS}" + launcher.file("pwned") +
                            "|$(touch${IFS}" + launcher.file("pwned2") + ")&`id`";
    EXPECT_TRUE(URLOpener::openURL(url));

    const std::vector<std::string> record = launcher.recordLines();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0], "1");
    EXPECT_EQ(record[1], url);
    // The host's descriptor is not handed to the browser launcher.
    EXPECT_EQ(record[2], "closed");
    EXPECT_FALSE(fs::exists(launcher.file("pwned")));
    EXPECT_FALSE(fs::exists(launcher.file("pwned2")));
}

TEST(URLOpenerLaunch, RefusedAddressStartsNothing) {
    FakeLauncher launcher;
    ASSERT_TRUE(launcher.ready());
    launcher.installRecorder(3, 0);
    EXPECT_FALSE(URLOpener::openURL("https://elsewhere.example.net/docs"));
    EXPECT_FALSE(URLOpener::openURL(kBase + ".evil.net/"));
    EXPECT_FALSE(URLOpener::openURL(""));
    EXPECT_FALSE(fs::exists(launcher.file("record")));
}

TEST(URLOpenerLaunch, FailingOrMissingLauncherGivesFalse) {
    FakeLauncher launcher;
    ASSERT_TRUE(launcher.ready());
    launcher.installRecorder(3, 4);
    EXPECT_FALSE(URLOpener::openURL(kBase + "/docs/quorvel"));
    EXPECT_EQ(launcher.recordLines().size(), 3u);  // it did run

    launcher.install("kill -TERM $$\n");
    EXPECT_FALSE(URLOpener::openURL(kBase + "/docs/quorvel"));

    launcher.hideEverything();
    EXPECT_FALSE(URLOpener::openURL(kBase + "/docs/quorvel"));
}

// A launcher that keeps running (a browser started in the foreground) must not hold the
// caller past the wait, and is still reaped once it ends.
TEST(URLOpenerLaunch, SlowLauncherDoesNotHoldTheCaller) {
    FakeLauncher launcher;
    ASSERT_TRUE(launcher.ready());
    launcher.install("echo $$ > '" + launcher.file("pid.tmp") + "'\nmv '" + launcher.file("pid.tmp") + "' '" +
                     launcher.file("pid") + "'\nsleep 1\nexit 0\n");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(URLOpener::openURL(kBase + "/docs/quorvel", std::chrono::milliseconds(100)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(800));

    // Once it exits, its process entry goes away: nobody left a zombie behind.
    std::string pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool gone = false;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pid.empty()) std::ifstream(launcher.file("pid")) >> pid;
        if (!pid.empty() && !fs::exists("/proc/" + pid)) {
            gone = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(gone) << "launcher " << pid << " was not reaped";
}

// Every press lets go of what it held of the launcher (its process descriptor among them),
// whether the launcher answers at once or only after the press gave up waiting for it.
TEST(URLOpenerLaunch, PressesLeaveNoDescriptorBehind) {
    struct Case {
        const char* name;
        const char* body;
        std::chrono::milliseconds wait;
        bool opened;
    };
    const Case cases[] = {
        {"answers at once", "exit 0\n", std::chrono::milliseconds(3000), true},
        {"outlives the wait", "sleep 0.2\nexit 0\n", std::chrono::milliseconds(20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLauncher launcher;
        ASSERT_TRUE(launcher.ready());
        launcher.install(c.body);
        const size_t before = openDescriptors();
        for (int press = 0; press < 10; ++press) EXPECT_EQ(URLOpener::openURL(kBase + "/docs/quorvel", c.wait), c.opened);
        // A launcher that outlived the wait is reaped, and let go of, once it ends.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (openDescriptors() != before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(openDescriptors(), before);
    }
}

}  // namespace
