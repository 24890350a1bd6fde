// Status texts of the audio controls and the classification of chosen files.
#include <gtest/gtest.h>

#include "audio/AudioStatus.h"
#include "tests/support/CommaDecimalLocale.h"

using namespace audio_status;

// Seconds print with one decimal, and a stem count of 0 or 1 leaves out the "N stems x" part, as
// the first two rows show.
TEST(AudioStatus, LoadedTextsWithAndWithoutStems) {
    struct Case { int stems, channels; double seconds; const char* text; };
    const Case cases[] = {
        {1, 11, 12.34, "Loaded: 11 channels, 12.3s"},
        {0, 3, 0.0, "Loaded: 3 channels, 0.0s"},
        {2, 11, 180.06, "Loaded: 2 stems x 11 channels, 180.1s"},
        {6, 11, 9.95, "Loaded: 6 stems x 11 channels, 9.9s"},  // 9.95 is just below in binary
    };
    for (const Case& c : cases) EXPECT_EQ(loadedText(c.stems, c.channels, c.seconds), c.text);
}

// Under a locale whose decimal separator is a comma, the text must still use '.'; the test is
// skipped where no such locale can be set.
TEST(AudioStatus, LoadedTextIgnoresACommaDecimalLocale) {
    testlocale::CommaDecimalLocale comma;
    if (!comma.isActive()) GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(loadedText(2, 11, 4.5), "Loaded: 2 stems x 11 channels, 4.5s");
}

// Only the text after the last '.' is compared, without regard to case, so ".WAV" and ".Mp3"
// match.
TEST(AudioStatus, AudioFilesByExtension) {
    struct Case { const char* path; bool audio; };
    const Case cases[] = {
        {"/m/song.wav", true},  {"/m/song.WAV", true},   {"/m/a.b/song.Mp3", true}, {"x.flac", true},
        {"x.aac", true},        {"x.ogg", true},         {"x.m4a", true},           {"x.wma", true},
        {"/m/song.json", false}, {"/m/song.tessary_audio", false},
        {"/m/wav", false},      // no extension: the whole path is compared
        {"/m.wav/song", false},  // the last '.' is in a folder name: "wav/song"
    };
    for (const Case& c : cases) EXPECT_EQ(isAudioFilePath(c.path), c.audio) << c.path;
}

// Only the end is trimmed: leading blanks stay, and a text made only of blanks and line breaks
// becomes empty.
TEST(AudioStatus, TrailingBlanksAndLineBreaksAreTrimmed) {
    EXPECT_EQ(trimTrailing("/m/song.wav \r\n"), "/m/song.wav");
    EXPECT_EQ(trimTrailing("  /m/a b.wav"), "  /m/a b.wav");
    EXPECT_EQ(trimTrailing(" \n"), "");
}
