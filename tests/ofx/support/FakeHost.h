// A minimal in-memory OpenFX host for the support layer's tests: property
// sets over maps, parameters with values and keys, clips with one image each,
// and recorders for messages, edit blocks, redraws and control points.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ofx/c/ofxCore.h"
#include "ofx/c/ofxImageEffect.h"
#include "ofx/c/ofxInteract.h"
#include "ofx/c/ofxParam.h"

namespace fakehost {

// One property: a kind and its values.
struct Value {
    enum Kind { Pointer, String, Double, Int } kind = Int;
    std::vector<void*> p;
    std::vector<std::string> s;
    std::vector<double> d;
    std::vector<int> i;
    int size() const;
};

struct PropertySet {
    std::map<std::string, Value> values;
    std::set<std::string> refused;  // names whose sets fail with kOfxStatErrUnknown

    OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
    bool has(const std::string& name) const { return values.count(name) != 0; }
    // Test-side access; reading a missing property fails the test.
    void setPointer(const std::string& name, void* v, int idx = 0);
    void setString(const std::string& name, const std::string& v, int idx = 0);
    void setDouble(const std::string& name, double v, int idx = 0);
    void setInt(const std::string& name, int v, int idx = 0);
    void* pointer(const std::string& name, int idx = 0) const;
    std::string string(const std::string& name, int idx = 0) const;
    double dbl(const std::string& name, int idx = 0) const;
    int integer(const std::string& name, int idx = 0) const;
    std::vector<std::string> strings(const std::string& name) const;
    std::vector<double> doubles(const std::string& name) const;
    int dimension(const std::string& name) const;
};

struct Param {
    std::string name;
    std::string type;
    PropertySet props;
    std::vector<double> value;        // numeric kinds (ints stored as doubles)
    std::string text;                 // strings
    std::map<double, std::vector<double>> keys;  // keyframes of numeric kinds
    std::vector<std::string> setLog;  // "set" or "setAtTime" per host call
    OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
    int components() const;
};

struct ParamSet {
    std::map<std::string, std::unique_ptr<Param>> params;
    std::vector<std::string> order;
    OfxParamSetHandle handle() { return reinterpret_cast<OfxParamSetHandle>(this); }
    Param& add(const std::string& type, const std::string& name);  // for instances made by tests
    Param* find(const std::string& name);
};

struct Clip {
    std::string name;
    PropertySet props;
    std::unique_ptr<PropertySet> image;  // what clipGetImage returns; none gives kOfxStatFailed
    OfxStatus imageStatus = kOfxStatOK;  // a failure status to answer instead
    OfxRectD rod{0, 0, 0, 0};
    int imagesFetched = 0;
    int imagesReleased = 0;
    OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
};

// An effect descriptor or instance.
struct Effect {
    PropertySet props;
    ParamSet params;
    std::map<std::string, std::unique_ptr<Clip>> clips;
    bool refuseClipDefine = false;
    std::set<std::string> refusedClips;  // clip names whose definition is refused
    int abortFlag = 0;
    OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
    Clip& addClip(const std::string& name);
};

struct Interact {
    PropertySet props;
    int redraws = 0;
    OfxInteractHandle handle() { return reinterpret_cast<OfxInteractHandle>(this); }
};

struct Message {
    std::string type, id, format, text;
};

struct ControlPoint {
    std::string param;
    int curve;
    double time, x, y;
    bool addKey;
};

struct Host {
    OfxHost host{};
    PropertySet hostProps;
    std::set<std::string> missingSuites;  // suite names fetchSuite answers null for
    std::vector<std::string> editLog;     // "begin:<name>" and "end"
    bool refuseEdits = false;
    std::vector<Message> messages;
    OfxStatus messageReply = kOfxStatOK;
    std::vector<ControlPoint> controlPoints;
    unsigned int cpus = 1;
    std::vector<unsigned int> threadIndexesRun;
    double timeFirst = 0, timeLast = 0;
    // paramGetHandle and clipGetHandle calls by name, and a test's code run at each of them
    // before the host answers.
    std::map<std::string, int> handleLookups;
    std::function<void(const std::string& name)> onHandleLookup;
    // The host's own lock, held by fetchSuite while it answers when set. A host may hold it across a whole
    // action whose calls come back into fetchSuite, so it is recursive. A test's code runs at each fetchSuite
    // before the lock is taken.
    std::unique_ptr<std::recursive_mutex> suiteLock;
    std::function<void(const std::string& name)> onFetchSuite;
};

// The one host of the process (the suites are plain C functions).
Host& host();
// A fresh host: every record cleared, every suite available.
void reset();
// Sets the support layer's host and runs its load step; unloadLayer undoes it.
void loadLayer();
void unloadLayer();

}  // namespace fakehost
