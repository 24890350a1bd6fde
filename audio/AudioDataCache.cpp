// Loading the analysis document and answering the modulation's lookups.
#include "audio/AudioDataCache.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include <nlohmann/json.hpp>

#include "core/Logger.h"
#include "cuda/AudioChannels.h"
#include "audio/AudioSidecarFormat.h"

using nlohmann::json;

namespace {

constexpr char kFormatName[] = "tessary_vfx_audio_analysis";
constexpr char kMixStem[] = "mix";

// A real analysis nests four levels deep (document, frames, a stem's frames, a frame), and
// names tens of channels and a handful of stems.
constexpr size_t kMaxDepth = 64;
constexpr size_t kMaxChannels = 1024;
constexpr size_t kMaxStems = 256;
// What a stored frame costs beside its values (its vector and allocation), in values.
constexpr uint64_t kFrameCost = 8;
// A beat time is a double: two values' worth.
constexpr uint64_t kBeatCost = 2;
// A real channel or stem name is a word or two; a longer one is refused, so the names cost
// little however many there are, and every list built from them (the stem choices) stays small.
constexpr size_t kMaxNameBytes = 256;
// What a stored text costs beside its bytes (its string and allocation), in values.
constexpr uint64_t kTextCost = 8;
// The most text the JSON lexer may be made to keep at once (see BoundedStretches).
constexpr uint64_t kMaxStretchBytes = uint64_t{1} << 20;

// A failure whose text the caller shows the user as it is.
struct LoadFailure {
    std::string text;
};

enum class Kind { Null, Boolean, Number, String, Array, Object };

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "boolean";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
    }
    return "value";
}

// The library's wording for a value of the wrong type, which the user sees after the prefix.
std::string typeError(const char* wanted, Kind kind) {
    return std::string("JSON parse error: type must be ") + wanted + ", but is " + kindName(kind);
}

std::string notAnObject(Kind kind) {
    return std::string("JSON parse error: cannot use value() with ") + kindName(kind);
}

// An integer field that may be written as any JSON number; values beyond int are clamped,
// so a hostile document cannot make the conversion undefined.
int clampedInt(double d) {
    if (!(d > static_cast<double>(INT_MIN))) return std::isnan(d) ? 0 : INT_MIN;
    if (d >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(d);
}

// A frame value as float, rounded as the hardware rounds: past the float range it becomes the
// largest float or an infinity, without the undefined conversion of an out-of-range double.
float frameValue(double d) {
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(FLT_MAX)) {
        constexpr double kHalfStepPastFloatMax = 0x1.ffffffp+127;
        const float limit = std::fabs(d) < kHalfStepPastFloatMax ? FLT_MAX : std::numeric_limits<float>::infinity();
        return std::copysign(limit, static_cast<float>(d > 0 ? 1 : -1));
    }
    return static_cast<float>(d);
}

// A stored text in values (four bytes each), with its bookkeeping.
uint64_t textCost(const std::string& text) { return kTextCost + (static_cast<uint64_t>(text.size()) + 3) / 4; }

void trimTrailingBlanks(std::string& path) {
    while (!path.empty() && std::strchr("\r\n \t", path.back()) != nullptr) path.pop_back();
}

// Walks a document without building it: every event arrives with the containers open around
// it, so a pass keeps only what it wants. Values and depth are counted as they come, and the
// walk stops at the first value past the bounds.
class Walker : public json::json_sax_t {
public:
    std::string syntaxError;  // the library's message
    std::string stopReason;   // why the walk stopped early, when it did

protected:
    struct Level {
        bool object;
        std::string key;  // the member being read, in an object
    };

    // A value at depth levels.size(); a container's contents follow as deeper events.
    virtual bool onValue(Kind kind, double number, const std::string* text) = 0;
    // The container just closed was at depth levels.size().
    virtual void onClose() {}

    bool stop(const std::string& why) {
        stopReason = why;
        return false;
    }

    std::vector<Level> levels;
    bool countValues = true;
    bool finished = false;  // the pass has what it wants: the rest is not walked

private:
    bool counted() {
        if (finished) return false;
        if (countValues && ++values > analysis_limits::kMaxJsonValues) {
            return stop("Analysis too large: more than " + std::to_string(analysis_limits::kMaxJsonValues) +
                        " JSON values");
        }
        return true;
    }
    bool open(Kind kind) {
        if (!counted()) return false;
        if (levels.size() >= kMaxDepth) {
            return stop("Analysis JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
        }
        if (!onValue(kind, 0.0, nullptr)) return false;
        levels.push_back(Level{kind == Kind::Object, std::string()});
        return true;
    }
    bool close() {
        levels.pop_back();
        onClose();
        return !finished;
    }

public:
    bool null() override { return counted() && onValue(Kind::Null, 0.0, nullptr); }
    bool boolean(bool) override { return counted() && onValue(Kind::Boolean, 0.0, nullptr); }
    bool number_integer(number_integer_t v) override {
        return counted() && onValue(Kind::Number, static_cast<double>(v), nullptr);
    }
    bool number_unsigned(number_unsigned_t v) override {
        return counted() && onValue(Kind::Number, static_cast<double>(v), nullptr);
    }
    bool number_float(number_float_t v, const string_t&) override {
        return counted() && onValue(Kind::Number, v, nullptr);
    }
    bool string(string_t& v) override { return counted() && onValue(Kind::String, 0.0, &v); }
    bool binary(binary_t&) override { return counted(); }  // JSON text has none
    bool start_object(std::size_t) override { return open(Kind::Object); }
    bool key(string_t& k) override {
        levels.back().key = k;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Kind::Array); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        syntaxError = e.what();
        return false;
    }

private:
    uint64_t values = 0;
};

// One member of the document: the first type error in it, in the order the members are read.
struct Checked {
    std::string error;
    void note(const std::string& text) {
        if (error.empty()) error = text;
    }
};

// A list of names the analysis keeps.
struct NameList {
    const char* what;  // "channel" or "stem"
    size_t most;
    uint64_t copies;  // how many the cache keeps of each name
};
// A channel name is kept in the channel list and as a key of the index by name.
const NameList kChannelList{"channel", kMaxChannels, 2};
const NameList kStemList{"stem", kMaxStems, 1};

// The first pass: everything but the frames, and where the frames are. A member written twice
// counts with its last value, as in a document tree. What it keeps (texts, names, beat times)
// is counted against the analysis' budget before it is kept.
class HeaderPass : public Walker {
public:
    // What the kept texts, names and beat times cost the analysis, in values.
    uint64_t storedCost() const {
        return versionCost + sourceCost + channelsCost + stemsCost + kBeatCost * static_cast<uint64_t>(beats.size());
    }

    bool rootIsObject = false;
    bool formatOk = false;
    bool hasVersion = false;
    std::string version;
    Checked versionCheck;
    std::string sourceFile;
    Checked metadataCheck;
    bool hasTiming = false;
    Checked timingCheck;
    bool hasRate = false, hasFps = false, hasDuration = false, hasTotal = false;
    double rate = 0, fps = 0, duration = 0, total = 0;
    Checked rateCheck, fpsCheck, durationCheck, totalCheck;
    bool hasChannelOrder = false;
    std::vector<std::string> channels;
    Checked channelCheck;
    bool hasStems = false;
    std::vector<std::string> stems;
    Checked stemsCheck;
    int framesCount = 0;  // members named "frames"; the last one counts
    std::vector<double> beats;
    Checked beatsCheck;

protected:
    bool onValue(Kind kind, double number, const std::string* text) override {
        const size_t depth = levels.size();
        if (depth == 0) {
            rootIsObject = kind == Kind::Object;
            return true;
        }
        if (!rootIsObject) return true;
        if (depth == 1) return member(levels[0].key, kind, text);
        if (depth == 2) return inside(levels[0].key, levels[1], kind, number, text);
        return true;
    }

private:
    bool member(const std::string& name, Kind kind, const std::string* text) {
        if (name == "format") {
            formatOk = kind == Kind::String && *text == kFormatName;
        } else if (name == "version") {
            hasVersion = true;
            versionCheck = Checked();
            if (kind != Kind::String) {
                versionCheck.note(typeError("string", kind));
            } else if (!keeps(versionCost, textCost(*text))) {
                return false;
            } else {
                version = *text;
            }
        } else if (name == "metadata") {
            sourceFile.clear();
            sourceCost = 0;
            metadataCheck = Checked();
            if (kind != Kind::Object) metadataCheck.note(notAnObject(kind));
        } else if (name == "timing") {
            hasTiming = true;
            hasRate = hasFps = hasDuration = hasTotal = false;
            timingCheck = rateCheck = fpsCheck = durationCheck = totalCheck = Checked();
            if (kind != Kind::Object) timingCheck.note(notAnObject(kind));
        } else if (name == "channel_order") {
            hasChannelOrder = kind == Kind::Array;
            channels.clear();
            channelsCost = 0;
            channelCheck = Checked();
        } else if (name == "stems") {
            hasStems = kind == Kind::Array;
            stems.clear();
            stemsCost = 0;
            stemsCheck = Checked();
        } else if (name == "frames") {
            ++framesCount;
        } else if (name == "beat_times") {
            beats.clear();
            beatsCheck = Checked();
            beatsIsArray = kind == Kind::Array;
        }
        return true;
    }

    bool inside(const std::string& name, const Level& parent, Kind kind, double number, const std::string* text) {
        if (name == "metadata" && parent.object) {
            if (parent.key != "source_file") return true;
            if (kind != Kind::String) {
                metadataCheck.note(typeError("string", kind));
            } else if (!keeps(sourceCost, textCost(*text))) {
                return false;
            } else {
                sourceFile = *text;
            }
        } else if (name == "timing" && parent.object) {
            timingMember(parent.key, kind, number);
        } else if (name == "channel_order" && !parent.object) {
            return listedName(kChannelList, channels, channelsCost, channelCheck, kind, text);
        } else if (name == "stems" && !parent.object) {
            return listedName(kStemList, stems, stemsCost, stemsCheck, kind, text);
        } else if (name == "beat_times" && !parent.object && beatsIsArray) {
            if (kind != Kind::Number) {
                beatsCheck.note(typeError("number", kind));
            } else if (storedCost() + kBeatCost > analysis_limits::kMaxStoredValues) {
                return stop(tooLarge());
            } else {
                beats.push_back(number);
            }
        }
        return true;
    }

    // One entry of a list of names: a string is kept while the list and the budget have room for it.
    bool listedName(const NameList& which, std::vector<std::string>& list, uint64_t& cost, Checked& check, Kind kind,
                    const std::string* text) {
        if (kind != Kind::String) {
            check.note(typeError("string", kind));
            return true;
        }
        if (list.size() >= which.most) {
            return stop("Analysis too large: more than " + std::to_string(which.most) + " " + which.what + "s");
        }
        if (text->size() > kMaxNameBytes) {
            return stop("Analysis too large: " + std::string(which.what) + " name " + std::to_string(list.size() + 1) +
                        " is longer than " + std::to_string(kMaxNameBytes) + " bytes");
        }
        if (!keeps(cost, cost + which.copies * textCost(*text))) return false;
        list.push_back(*text);
        return true;
    }

    // Replaces what one member costs with `cost`, when the budget has room for it.
    bool keeps(uint64_t& member, uint64_t cost) {
        if (storedCost() - member + cost > analysis_limits::kMaxStoredValues) return stop(tooLarge());
        member = cost;
        return true;
    }

    static std::string tooLarge() {
        return "Analysis too large: its names, texts and beat times would hold more than " +
               std::to_string(analysis_limits::kMaxStoredValues) + " values";
    }

    void timingMember(const std::string& key, Kind kind, double number) {
        struct Field {
            const char* name;
            bool* present;
            double* value;
            Checked* check;
        };
        const Field fields[] = {{"analysis_rate", &hasRate, &rate, &rateCheck},
                                {"fps", &hasFps, &fps, &fpsCheck},
                                {"duration_seconds", &hasDuration, &duration, &durationCheck},
                                {"total_frames", &hasTotal, &total, &totalCheck}};
        for (const Field& f : fields) {
            if (key != f.name) continue;
            *f.present = true;
            *f.check = Checked();
            if (kind == Kind::Number) *f.value = number;
            else f.check->note(typeError("number", kind));
        }
    }

    bool beatsIsArray = false;
    uint64_t versionCost = 0, sourceCost = 0, channelsCost = 0, stemsCost = 0;
};

// The second pass: the frames of each distinct stem the document lists (or of the single mix),
// padded to the channel count as they are read. Every stored frame is counted against the
// budget before it is stored.
class FramesPass : public Walker {
public:
    // slots[i] receives the frames of the stem named names[i]; an empty name list means the
    // frames member is read only when it is a plain array (the mix).
    FramesPass(int channelCount, int lastFrames, const std::vector<std::string>& names,
               std::vector<std::vector<std::vector<float>>*> slots, std::vector<std::vector<float>>* mix,
               uint64_t& used)
        : errors(slots.size()), channelCount(static_cast<size_t>(channelCount)), lastFrames(lastFrames),
          names(names), slots(std::move(slots)), mix(mix), used(used) {
        countValues = false;  // the first pass has counted them
    }

    std::vector<std::string> errors;  // per slot
    std::string mixError;
    Kind framesKind = Kind::Null;

protected:
    bool onValue(Kind kind, double number, const std::string*) override {
        const size_t depth = levels.size();
        if (depth == 1) {
            if (levels[0].key == "frames" && ++framesMember == lastFrames) {
                framesKind = kind;
                if (kind == Kind::Array) startList(mix, &mixError, 1);
                finished = kind != Kind::Array && kind != Kind::Object;
            }
            return true;
        }
        if (framesMember != lastFrames || levels[0].key != "frames") return true;
        if (depth == 2 && framesKind == Kind::Object) {
            const auto it = std::find(names.begin(), names.end(), levels[1].key);
            if (it == names.end()) return true;
            const size_t slot = static_cast<size_t>(it - names.begin());
            release(*slots[slot]);
            errors[slot].clear();
            if (kind != Kind::Array) {
                errors[slot] = typeError("array", kind);
                return true;
            }
            startList(slots[slot], &errors[slot], 2);
            return true;
        }
        if (!target) return true;
        if (depth == listDepth + 1) return startFrame(kind);
        if (depth == listDepth + 2 && inFrame) {
            if (valueIndex++ >= channelCount) return true;  // values past the channel count are dropped
            if (kind != Kind::Number) return abandon(typeError("number", kind));
            target->back().push_back(frameValue(number));
        }
        return true;
    }

    void onClose() override {
        const size_t depth = levels.size();
        if (depth == 1 && framesMember == lastFrames) finished = true;  // the last frames member ended
        if (!target) return;
        if (depth == listDepth + 1 && inFrame) {
            target->back().resize(channelCount, 0.0f);
            inFrame = false;
        } else if (depth == listDepth) {
            target->shrink_to_fit();
            target = nullptr;
        }
    }

private:
    using Frames = std::vector<std::vector<float>>;

    void startList(Frames* frames, std::string* error, size_t depth) {
        target = frames;
        targetError = error;
        listDepth = depth;
        inFrame = false;
    }

    bool startFrame(Kind kind) {
        if (kind != Kind::Array) return abandon(typeError("array", kind));
        used += channelCount + kFrameCost;
        if (used > analysis_limits::kMaxStoredValues) return stop(tooLarge());
        target->emplace_back();
        target->back().reserve(channelCount);
        inFrame = true;
        valueIndex = 0;
        return true;
    }

    // A list with a value of the wrong type: its error stands and the rest of it is not read.
    bool abandon(const std::string& error) {
        *targetError = error;
        target = nullptr;
        inFrame = false;
        return true;
    }

    void release(Frames& frames) {
        used -= frames.size() * (channelCount + kFrameCost);
        Frames().swap(frames);
    }

public:
    static std::string tooLarge() {
        return "Analysis too large: its frames would hold more than " +
               std::to_string(analysis_limits::kMaxStoredValues) + " values";
    }

private:
    size_t channelCount;
    int lastFrames;
    const std::vector<std::string>& names;
    std::vector<Frames*> slots;
    Frames* mix;
    uint64_t& used;
    int framesMember = 0;
    Frames* target = nullptr;
    std::string* targetError = nullptr;
    size_t listDepth = 0;
    bool inFrame = false;
    size_t valueIndex = 0;
};

// Hands the parser the text, ending it at a stretch of more than kMaxStretchBytes that the
// JSON lexer would keep whole: it keeps every byte since the last number or string began
// (white space, brackets, commas, literals, the string's or number's own characters), so
// without this bound a text of nothing but spaces or brackets would cost memory like the text
// itself. A real analysis starts a number every few bytes.
class BoundedStretches : public std::streambuf {
public:
    explicit BoundedStretches(std::streambuf* source) : source(source) {}

    bool exceeded = false;

protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (exceeded) return traits_type::eof();
        const std::streamsize got = source->sgetn(chunk, sizeof chunk);
        if (got <= 0) return traits_type::eof();
        const size_t size = static_cast<size_t>(got);
        size_t kept = size;
        for (size_t i = 0; i < size; ++i) {
            if (!track(chunk[i])) {
                exceeded = true;
                kept = i;
                break;
            }
        }
        setg(chunk, chunk, chunk + kept);
        return kept ? traits_type::to_int_type(chunk[0]) : traits_type::eof();
    }

private:
    static bool startsNumber(char c) { return (c >= '0' && c <= '9') || c == '-'; }
    static bool continuesNumber(char c) { return startsNumber(c) || c == '+' || c == '.' || c == 'e' || c == 'E'; }

    // False when the stretch the lexer keeps grows past the bound.
    bool track(char c) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
            inNumber = false;
            stretch = 0;
        } else if (inNumber && continuesNumber(c)) {
            // the same number
        } else if (startsNumber(c)) {
            inNumber = true;
            stretch = 0;
        } else {
            inNumber = false;
        }
        return ++stretch <= kMaxStretchBytes;
    }

    std::streambuf* source;
    char chunk[16 * 1024];
    bool inString = false;
    bool escaped = false;
    bool inNumber = false;
    uint64_t stretch = 0;
};

// Runs one pass over the text; a failure of the text itself (a damaged sidecar) comes first,
// then a stop of the walk, then a syntax error.
void walk(AnalysisTextReader& reader, Walker& pass) {
    BoundedStretches bounded(reader.text().rdbuf());
    std::istream text(&bounded);
    json::sax_parse(text, &pass, json::input_format_t::json, true, false);
    std::string sidecarError;
    if (!reader.finish(sidecarError)) throw LoadFailure{"Failed to load sidecar: " + sidecarError};
    if (bounded.exceeded) {
        throw LoadFailure{"Analysis JSON has a stretch of more than " + std::to_string(kMaxStretchBytes) +
                          " bytes without a number or text"};
    }
    if (!pass.stopReason.empty()) throw LoadFailure{pass.stopReason};
    if (!pass.syntaxError.empty()) throw LoadFailure{"JSON parse error: " + pass.syntaxError};
}

// The stems for the log: the first few by name, then how many more, so the line stays short
// however many stems there are.
std::string stemSummary(const std::vector<std::string>& stems) {
    constexpr size_t kNamed = 4;
    std::string text;
    for (size_t s = 0; s < stems.size() && s < kNamed; ++s) text += (s ? ", " : "") + stems[s];
    if (stems.size() > kNamed) {
        text += " and " + std::to_string(stems.size() - kNamed) + " more (" + std::to_string(stems.size()) + " stems)";
    }
    return text;
}

void check(const Checked& c) {
    if (!c.error.empty()) throw LoadFailure{c.error};
}

// The cost of a copy of frames, counted before it is made.
void countCopy(const std::vector<std::vector<float>>& frames, int channelCount, uint64_t& used) {
    used += frames.size() * (static_cast<uint64_t>(channelCount) + kFrameCost);
    if (used > analysis_limits::kMaxStoredValues) throw LoadFailure{FramesPass::tooLarge()};
}

}  // namespace

bool AudioDataCache::fail(const std::string& text) {
    std::vector<std::vector<float>>().swap(mixFrames);
    std::vector<std::vector<std::vector<float>>>().swap(stemFrames);
    try {
        lastError = text;
        Logger::getInstance()->logMessage(LogLevel::ERROR, "AudioDataCache: %s", lastError.c_str());
    } catch (...) {
        // not even the reason could be kept
    }
    return false;
}

bool AudioDataCache::loadFromJSON(const std::string& requestedPath) {
    loaded = false;
    lastError.clear();
    stems.clear();
    channelNames.clear();
    channelIndexByName.clear();
    mixFrames.clear();
    stemFrames.clear();
    mixStemIndex = -1;
    channelCount = 0;

    // Nothing thrown here may leave: a load that cannot finish, for whatever reason, is a
    // failed load with its reason, and what it had read so far is given back.
    try {
        std::string path = requestedPath;
        trimTrailingBlanks(path);
        AnalysisTextReader reader;
        std::string reason;
        if (!reader.open(path, reason)) {
            const int err = errno;
            lastError = "Failed to load sidecar: " + reason;
            Logger::getInstance()->logMessage(LogLevel::ERROR, "AudioDataCache: %s (errno=%d: %s)",
                                              lastError.c_str(), err, std::strerror(err));
            return false;
        }
        parseDocument(reader);
        logLoaded();
    } catch (const LoadFailure& e) {
        return fail(e.text);
    } catch (const std::bad_alloc&) {
        return fail("Error: out of memory while loading the analysis");
    } catch (const std::exception& e) {
        return fail(std::string("Error: ") + e.what());
    } catch (...) {
        return fail("Error: unknown failure while loading the analysis");
    }

    loaded = true;
    return true;
}

void AudioDataCache::logLoaded() const {
    Logger* log = Logger::getInstance();
    log->logMessage(LogLevel::INFO,
                    "AudioDataCache: Loaded '%s' v%s — %d frames, %d channels, %d stems, %.2f analysis fps, %.2fs "
                    "duration",
                    sourceFile.c_str(), version.c_str(), totalFrames, channelCount, static_cast<int>(stems.size()),
                    analysisRate, durationSeconds);
    if (stems.size() >= 2) log->logMessage(LogLevel::INFO, "AudioDataCache: Stems: %s", stemSummary(stems).c_str());
}

void AudioDataCache::parseDocument(AnalysisTextReader& reader) {
    HeaderPass header;
    walk(reader, header);
    uint64_t used = header.storedCost();

    if (!header.rootIsObject || !header.formatOk) {
        throw LoadFailure{"Invalid format: expected tessary_vfx_audio_analysis"};
    }
    check(header.versionCheck);
    version = header.hasVersion ? header.version : "1.0";
    check(header.metadataCheck);
    sourceFile = header.sourceFile;

    if (header.hasTiming) {
        check(header.timingCheck);
        if (header.hasRate) {
            check(header.rateCheck);
            analysisRate = header.rate;
        } else if (header.hasFps) {
            check(header.fpsCheck);
            analysisRate = header.fps;
        }
        check(header.durationCheck);
        durationSeconds = header.hasDuration ? header.duration : 0.0;
        check(header.totalCheck);
        totalFrames = header.hasTotal ? clampedInt(header.total) : 0;
    }

    if (header.hasChannelOrder) {
        check(header.channelCheck);
        channelNames = std::move(header.channels);
    } else {
        for (int k = 0; k < AudioChannels::GLOBAL_CHANNEL_START; ++k) {
            channelNames.push_back(AudioChannels::DEFAULT_ANALYSIS_CHANNEL_NAMES[k]);
            used += kChannelList.copies * textCost(channelNames.back());
        }
    }
    for (size_t k = 0; k < channelNames.size(); ++k) channelIndexByName[channelNames[k]] = static_cast<int>(k);
    channelCount = static_cast<int>(channelNames.size());
    if (channelCount == 0) throw LoadFailure{"No channels defined in JSON"};

    if (header.hasStems) {
        check(header.stemsCheck);
        stems = std::move(header.stems);
    }
    readFrames(reader, header.framesCount, used);
    if (mixFrames.empty()) throw LoadFailure{"No frame data in JSON"};

    if (durationSeconds <= 0.0 && analysisRate > 0.0) durationSeconds = totalFrames / analysisRate;

    check(header.beatsCheck);
    beatTimes.insert(beatTimes.end(), header.beats.begin(), header.beats.end());
}

void AudioDataCache::readFrames(AnalysisTextReader& reader, int framesMembers, uint64_t used) {
    if (framesMembers == 0) return;
    // Each distinct stem name is read once; a name listed again gets a copy of the same frames.
    std::vector<std::string> names;
    std::vector<size_t> firstOf(stems.size());
    for (size_t s = 0; s < stems.size(); ++s) {
        const auto it = std::find(names.begin(), names.end(), stems[s]);
        firstOf[s] = static_cast<size_t>(it - names.begin());
        if (it == names.end()) names.push_back(stems[s]);
    }
    std::vector<std::vector<std::vector<float>>> distinct(names.size());
    std::vector<std::vector<std::vector<float>>*> slots;
    for (auto& frames : distinct) slots.push_back(&frames);

    FramesPass pass(channelCount, framesMembers, names, slots, &mixFrames, used);
    walk(reader, pass);

    if (pass.framesKind == Kind::Object) {
        stemFrames.resize(stems.size());
        for (size_t s = 0; s < stems.size(); ++s) {
            if (!pass.errors[firstOf[s]].empty()) throw LoadFailure{pass.errors[firstOf[s]]};
            if (stems[s] == kMixStem) mixStemIndex = static_cast<int>(s);
        }
        // The stems' own frames move in; a repeated name and the mix cost a copy each, counted
        // before it is made.
        std::vector<size_t> lastOf(names.size());
        for (size_t s = 0; s < stems.size(); ++s) lastOf[firstOf[s]] = s;
        for (size_t s = 0; s < stems.size(); ++s) {
            if (lastOf[firstOf[s]] != s) countCopy(distinct[firstOf[s]], channelCount, used);
        }
        for (size_t s = 0; s < stems.size(); ++s) {
            std::vector<std::vector<float>>& parsed = distinct[firstOf[s]];
            if (lastOf[firstOf[s]] == s) {
                stemFrames[s] = std::move(parsed);
            } else {
                stemFrames[s] = parsed;
            }
        }
        if (mixStemIndex >= 0) {
            countCopy(stemFrames[static_cast<size_t>(mixStemIndex)], channelCount, used);
            mixFrames = stemFrames[static_cast<size_t>(mixStemIndex)];
        } else if (!stemFrames.empty()) {
            countCopy(stemFrames[0], channelCount, used);
            mixFrames = stemFrames[0];
            mixStemIndex = 0;
        }
    } else if (pass.framesKind == Kind::Array) {
        if (!pass.mixError.empty()) throw LoadFailure{pass.mixError};
        if (stems.empty()) {
            stems.push_back(kMixStem);
            used += kStemList.copies * textCost(stems.back());
        }
        countCopy(mixFrames, channelCount, used);
        stemFrames.push_back(mixFrames);
        mixStemIndex = 0;
    }
    if (totalFrames == 0) totalFrames = static_cast<int>(std::min<size_t>(mixFrames.size(), INT_MAX));
}

float AudioDataCache::getStemRawValue(int stem, int frame, int channel) const {
    if (!loaded || stem < 0 || static_cast<size_t>(stem) >= stemFrames.size()) return 0.0f;
    const std::vector<std::vector<float>>& frames = stemFrames[static_cast<size_t>(stem)];
    if (frame < 0 || static_cast<size_t>(frame) >= frames.size()) return 0.0f;
    if (channel < 0 || channel >= channelCount) return 0.0f;
    return frames[static_cast<size_t>(frame)][static_cast<size_t>(channel)];
}

const std::vector<std::vector<float>>* AudioDataCache::lookupFrames(int stem, int channel) const {
    if (!loaded || stem < 0 || static_cast<size_t>(stem) >= stemFrames.size()) return nullptr;
    if (channel < 0 || channel >= channelCount) return nullptr;
    // A rate that is zero, negative or not a number maps no time onto a frame.
    if (!(analysisRate > 0.0) || !std::isfinite(analysisRate)) return nullptr;
    return &stemFrames[static_cast<size_t>(stem)];
}

float AudioDataCache::getStemValueAtTime(int stem, double seconds, int channel) const {
    const std::vector<std::vector<float>>* frames = lookupFrames(stem, channel);
    if (!frames || !(seconds >= 0.0)) return 0.0f;
    const double n = static_cast<double>(frames->size());
    const double x = analysisRate * seconds;  // may overflow to infinity: then past the end
    if (!(x >= 0.0)) return 0.0f;
    if (x >= n - 1.0) {
        return x < n ? (*frames)[frames->size() - 1][static_cast<size_t>(channel)] : 0.0f;
    }
    const size_t i = static_cast<size_t>(x);
    const float f = static_cast<float>(x - static_cast<double>(i));
    const float a = (*frames)[i][static_cast<size_t>(channel)];
    const float b = (*frames)[i + 1][static_cast<size_t>(channel)];
    return (b - a) * f + a;
}

float AudioDataCache::getSmoothedStemValueAtTime(int stem, double seconds, int channel, double window) const {
    if (!(window > 0.0)) return lookupFrames(stem, channel) ? getStemValueAtTime(stem, seconds, channel) : 0.0f;
    const std::vector<std::vector<float>>* frames = lookupFrames(stem, channel);
    if (!frames || frames->empty()) return 0.0f;
    const double n = static_cast<double>(frames->size());
    const double lo = std::max(0.0, seconds - window);
    const double hi = std::min(durationSeconds, seconds + window);
    // Frame positions as doubles first: only positions inside the data become indices.
    // Positions truncate towards zero, so a window ending less than one frame before the
    // start still reaches frame 0.
    const double first = analysisRate * lo;
    const double last = analysisRate * hi;
    if (!(first < n) || !(last > -1.0)) return 0.0f;
    const size_t i0 = static_cast<size_t>(first);
    const size_t i1 = last >= n - 1.0 ? frames->size() - 1 : last < 0.0 ? 0 : static_cast<size_t>(last);
    if (i0 > i1) return 0.0f;
    float sum = 0.0f;
    for (size_t i = i0; i <= i1; ++i) sum += (*frames)[i][static_cast<size_t>(channel)];
    return sum / static_cast<float>(i1 - i0 + 1);
}

float AudioDataCache::getValueAtTime(double seconds, int channel) const {
    return getStemValueAtTime(mixStemIndex, seconds, channel);
}

float AudioDataCache::getSmoothedValueAtTime(double seconds, int channel, double window) const {
    return getSmoothedStemValueAtTime(mixStemIndex, seconds, channel, window);
}

int AudioDataCache::getStemIndex(const std::string& name) const {
    const auto it = std::find(stems.begin(), stems.end(), name);
    return it == stems.end() ? -1 : static_cast<int>(it - stems.begin());
}

int AudioDataCache::getChannelIndex(const std::string& name) const {
    const auto it = channelIndexByName.find(name);
    return it == channelIndexByName.end() ? -1 : it->second;
}

int AudioDataCache::getBeatCountAtTime(double seconds) const {
    if (!loaded) return 0;
    return static_cast<int>(std::upper_bound(beatTimes.begin(), beatTimes.end(), seconds) - beatTimes.begin());
}
